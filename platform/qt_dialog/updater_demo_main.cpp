// A dialog program on the built-in emulated device, built once per product
// (program_product.h names it).
#include "platform/qt_dialog/updater_demo.h"
#include "program_product.h"

int main(int argc, char** argv) {
    return updater::qt::RunDemo(updater::kProgramProfile, updater::ProgramFirmware(), argc, argv);
}
