#include "bootentry/receiver_application_mode.h"
#include "firmware/packaged_firmware.h"
#include "platform/qt_dialog/updater_demo.h"

int main(int argc, char** argv) {
    using namespace updater;
    // The emulated receiver has no controller to rumble.
    return qt::RunDemo(
        kReceiverProfile, ReceiverFirmware(),
        [](Clock& clock) { return std::make_unique<ReceiverApplicationMode>(clock, nullptr); }, argc, argv);
}
