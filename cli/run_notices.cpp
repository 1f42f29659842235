/*
 * Words the notices around a run and checks whether its output got through. ReportAfterRun gathers
 * the late ones on the given stream and returns nothing, so the exit status stays as it was.
 */
#include "cli/run_notices.h"

#include <csignal>
#include <cstdio>
#include <iostream>

#include "cli/fault_option.h"

namespace updater::cli {

std::string WaitingNotice(const std::string& productName, double seconds, bool orRunningItsFirmware) {
    char amount[32];
    // %g drops trailing zeros: 30.0 gives "30" and 2.5 gives "2.5".
    std::snprintf(amount, sizeof amount, "%g", seconds);
    return "Waiting up to " + std::string(amount) + " s for the " + productName +
           (orRunningItsFirmware ? " in its bootloader (USB id 0079:1836) or running its firmware.\n"
                                 : " in its bootloader (USB id 0079:1836).\n");
}

std::string UnfiredFaultsNotice(const EmulatedDevice& device) {
    std::string notice;
    for (const auto& text : FaultTexts(device.UnfiredFaults()))
        notice += "Note: --fault " + text + " did not fire in this run.\n";
    return notice;
}

void ReportAfterRun(const ProgramInfo& program, const Options& options, const EmulatedDevice* device,
                    std::ostream& err) {
    if (device) err << UnfiredFaultsNotice(*device);
    if (options.trace) {
        const std::string error = options.trace->FileError();
        if (!error.empty()) err << program.name << ": the trace file could not be written: " << error << "\n";
    }
    if (StandardOutputFailed())
        err << program.name << ": some output to standard output was lost (a write failed)\n";
    err.flush();
}

// Flushing first makes a pending write fail now rather than at exit. The C++ stream state and the
// C error flag are both checked, since either may hold the failure.
bool StandardOutputFailed() {
    std::cout.flush();
    return !std::cout || std::ferror(stdout);
}

void IgnoreBrokenPipes() {
#if defined(SIGPIPE)
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

}  // namespace updater::cli
