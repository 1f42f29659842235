// A dialog program on the built-in emulated device, built once per product
// (program_product.h names it).
#include <memory>

#include "bootentry/receiver_application_mode.h"
#include "platform/qt_dialog/updater_demo.h"
#include "program_product.h"

int main(int argc, char** argv) {
    using namespace updater;
    qt::MakeDemoSwitch makeSwitch;
    // The emulated receiver has no controller to rumble.
    if constexpr (kProgramProfile.switchesApplicationMode)
        makeSwitch = [](Clock& clock) { return std::make_unique<ReceiverApplicationMode>(clock, nullptr); };
    return qt::RunDemo(kProgramProfile, ProgramFirmware(), makeSwitch, argc, argv);
}
