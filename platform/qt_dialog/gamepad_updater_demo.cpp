#include "platform/qt_dialog/updater_demo.h"

int main(int argc, char** argv) { return updater::qt::RunDemo<updater::GamepadProfile>(argc, argv); }
