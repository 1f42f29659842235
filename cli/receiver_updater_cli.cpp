#include "cli/receiver_application_mode.h"
#include "cli/updater_cli.h"
#include "common/system_clock.h"
#include "firmware/packaged_firmware.h"

int main(int argc, char** argv) {
    using namespace updater;
    const cli::ProgramInfo program{"receiver_updater_cli",
                                   "Updates the firmware of the wireless receiver (dongle) over USB.", true,
                                   std::string(kReceiverProfile.name),
                                   static_cast<std::uint32_t>(kReceiverProfile.blockCount)};
    SystemClock clock;
    const cli::ApplicationMode applicationMode = cli::ReceiverApplicationMode(clock);
    return cli::RunUpdaterCli(program, {kReceiverProfile, ReceiverFirmware(), &applicationMode}, argc, argv);
}
