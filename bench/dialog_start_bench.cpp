// The dialog's cold start: builds the receiver's dialog with its logic, shows
// it, and exits as soon as it is on screen. With --app-mode, an emulated
// receiver running its firmware is present: its switch into the bootloader
// (rumble cue and entry request) runs on the monitor's thread and must not
// hold the window back. bench/run times the whole process from spawn to exit.
#include <QApplication>
#include <QTimer>
#include <cstring>

#include "bootentry/receiver_application_mode.h"
#include "common/system_clock.h"
#include "emulated/emulated_hid_bus.h"
#include "firmware/packaged_firmware.h"
#include "platform/qt_dialog/run_dialog_program.h"

namespace {

// A controller in every slot: the cue plays in full.
class AllSlotsRumble final : public updater::RumblePort {
public:
    bool IsConnected(int) override { return true; }
    void SetMotors(int, std::uint16_t, std::uint16_t) override {}
};

}  // namespace

int main(int argc, char** argv) {
    using namespace updater;
    const bool appMode = argc > 1 && std::strcmp(argv[1], "--app-mode") == 0;
    QApplication app(argc, argv);
    SystemClock clock;
    EmulatedHidBus bus;
    const FirmwarePackage& package = ReceiverFirmware();
    AllSlotsRumble rumble;
    if (appMode) {
        EmulatedDeviceConfig config;
        config.identityByte = kReceiverProfile.identityByte;
        config.blockCount = kReceiverProfile.blockCount;
        HoldPackageImage(config, package, package.fileRelease - 1);
        config.startsInApplicationMode = true;
        bus.AddDevice(std::make_shared<EmulatedDevice>(clock, std::move(config)));
    }
    ReceiverApplicationMode applicationMode(clock, &rumble);
    return qt::RunDialogProgram(kReceiverProfile, package, bus, clock, &applicationMode, nullptr, {}, nullptr,
                                [](qt::QtUpdateDialog& view) {
                                    QTimer::singleShot(0, &view, [&view] { view.close(); });
                                });
}
