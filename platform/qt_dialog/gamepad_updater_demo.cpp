/*
 * Runs the gamepad profile and firmware through RunDemo, with RunDemo's result as exit code.
 */
#include "firmware/packaged_firmware.h"
#include "platform/qt_dialog/updater_demo.h"

int main(int argc, char** argv) {
    return updater::qt::RunDemo(updater::kGamepadProfile, updater::GamepadFirmware(), {}, argc, argv);
}
