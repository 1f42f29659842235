// What the command line does when it is interrupted (Ctrl-C, Ctrl-\, a
// terminal that goes away, a kill; on Windows Ctrl+C, Ctrl+Break, closing
// the console, logging off and shutting down). SIGQUIT is taken like SIGINT: its core dump helps no user,
// and ending mid-block leaves the device half-written.
//
// Before flashing begins nothing of the device has changed: the program
// ends at once, with 128 + the signal's number (130, 143, 129, 131; Windows:
// 130 for Ctrl+C, 131 for Ctrl+Break, 129 for closing the console or logging
// off, 143 for a shutdown). Once the
// first erase has gone out, a half-written device would be worse off than
// one left alone: the first interruption lets the update run to its end
// ("finish first"), the second stops it before its next report ("now").
// A receiver's entry request is never cut in two: an interruption during the
// switch cuts its cue short, waits for the request to go out whole or not at
// all, and the program then ends saying which.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/stop_signal.h"

namespace updater::cli {

// Call first thing in main: from then on an interruption is held until the
// run's Interruptions takes it, so one that comes while the command line is
// read still ends the run as an interruption (with its one JSON object),
// not by the signal's default action.
void HoldInterruptionsFromTheStart();

class Interruptions {
public:
    // `quitNow` runs, on a thread of its own, when an interruption comes
    // before flashing: it prints what must be printed and ends the process
    // with the status given; `enteredBootloader` says that a device running
    // its firmware was asked into its bootloader. `say` writes one line to
    // standard error.
    Interruptions(StopSignal& stop, std::function<void(int status, bool enteredBootloader)> quitNow,
                  std::function<void(const std::string&)> say);
    ~Interruptions();
    Interruptions(const Interruptions&) = delete;
    Interruptions& operator=(const Interruptions&) = delete;

    // A switch out of application mode begins (its cue, then its request),
    // and ends with its request sent or not.
    void SwitchStarting();
    void SwitchEnded(bool requestSent);
    // From here on, interruptions are taken as stop requests.
    void FlashingStarted();
    // The exit status of the interruption that stopped the update "now".
    int StoppedStatus() const;
    // The exit status of the first interruption taken as a stop request; 0 before one.
    int FirstStatus() const { return m_firstStatus.load(); }
    // Whether any interruption came, whatever it did.
    bool Interrupted() const { return m_count.load() > 0; }

    // The watcher's entry, one call per interruption with its exit status.
    void OnInterruption(int status);

private:
    enum class Switch { kNone, kUnderWay, kRequestSent };
    // Whether the device was asked into its bootloader, once any switch
    // under way has ended.
    bool SwitchOutcome();

    struct Platform;
    StopSignal& m_stop;
    std::function<void(int, bool)> m_quitNow;
    std::function<void(const std::string&)> m_say;
    std::atomic<bool> m_flashing{false};
    std::atomic<int> m_count{0};
    std::atomic<int> m_status{0};
    std::atomic<int> m_firstStatus{0};
    std::mutex m_switchMutex;
    std::condition_variable m_switchEnded;
    Switch m_switch = Switch::kNone;
    std::unique_ptr<Platform> m_platform;
};

}  // namespace updater::cli
