#include "cli/interruptions.h"

#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <thread>
#endif

namespace updater::cli {

void Interruptions::SwitchStarting() {
    std::lock_guard lock(m_switchMutex);
    m_switch = Switch::kUnderWay;
}

void Interruptions::SwitchEnded(bool requestSent) {
    {
        std::lock_guard lock(m_switchMutex);
        if (m_switch == Switch::kUnderWay) m_switch = requestSent ? Switch::kRequestSent : Switch::kNone;
    }
    m_switchEnded.notify_all();
}

bool Interruptions::SwitchOutcome() {
    std::unique_lock lock(m_switchMutex);
    if (m_switch == Switch::kUnderWay) {
        // Cuts the cue short; a request already begun goes out whole.
        m_stop.Request(StopStrength::kNow);
        m_switchEnded.wait(lock, [this] { return m_switch != Switch::kUnderWay; });
    }
    return m_switch == Switch::kRequestSent;
}

void Interruptions::FlashingStarted() { m_flashing.store(true); }

int Interruptions::StoppedStatus() const { return m_status.load(); }

void Interruptions::OnInterruption(int status) {
    if (!m_flashing.load()) {
        m_quitNow(status, SwitchOutcome());
        return;
    }
    const int count = ++m_count;
    if (count == 1) {
        m_firstStatus.store(status);
        m_stop.Request(StopStrength::kFinishFirst);
        m_say("Interrupted: the update is finishing first, so the device is not left half-written. "
              "Interrupt again to stop it now.");
    } else if (count == 2) {
        m_status.store(status);
        m_stop.Request(StopStrength::kNow);
        m_say("Interrupted again: stopping before the next report.");
    }
}

#if defined(_WIN32)

namespace {

// An event that came before the run's Interruptions existed: its status.
std::atomic<int>& HeldStatus() {
    static std::atomic<int> held{0};
    return held;
}

BOOL WINAPI HoldConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT: HeldStatus().store(130); return TRUE;
    case CTRL_BREAK_EVENT: HeldStatus().store(131); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT: HeldStatus().store(129); return TRUE;
    case CTRL_SHUTDOWN_EVENT: HeldStatus().store(143); return TRUE;
    default: return FALSE;
    }
}

}  // namespace

void HoldInterruptionsFromTheStart() { SetConsoleCtrlHandler(HoldConsoleEvent, TRUE); }

// The console's handler takes no context: the one Interruptions object of the
// run is found through this slot, set while it lives.
struct Interruptions::Platform {
    static std::atomic<Interruptions*>& Active() {
        static std::atomic<Interruptions*> active{nullptr};
        return active;
    }
    static BOOL WINAPI OnConsoleEvent(DWORD event) {
        Interruptions* self = Active().load();
        if (self == nullptr) return FALSE;
        switch (event) {
        case CTRL_C_EVENT: self->OnInterruption(130); return TRUE;
        case CTRL_BREAK_EVENT: self->OnInterruption(131); return TRUE;
        // The session ending, or the system shutting down, is taken as closing
        // the console is: a flash under way finishes first.
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            self->OnInterruption(event == CTRL_SHUTDOWN_EVENT ? 143 : 129);
            // The system ends the process when this returns (or after its own
            // grace of a few seconds): hold it until the run has ended.
            WaitForSingleObject(self->m_platform->runEnded, INFINITE);
            return TRUE;
        default: return FALSE;
        }
    }
    HANDLE runEnded = CreateEventA(nullptr, TRUE, FALSE, nullptr);
};

Interruptions::Interruptions(StopSignal& stop, std::function<void(int, bool)> quitNow,
                             std::function<void(const std::string&)> say)
    : m_stop(stop), m_quitNow(std::move(quitNow)), m_say(std::move(say)), m_platform(std::make_unique<Platform>()) {
    Platform::Active().store(this);
    SetConsoleCtrlHandler(Platform::OnConsoleEvent, TRUE);
    if (const int held = HeldStatus().exchange(0); held != 0) OnInterruption(held);
}

Interruptions::~Interruptions() {
    SetEvent(m_platform->runEnded);
    SetConsoleCtrlHandler(Platform::OnConsoleEvent, FALSE);
    Platform::Active().store(nullptr);
    CloseHandle(m_platform->runEnded);
}

#else

// The signals are blocked in every thread and taken by one watcher with
// sigwait: no handler runs inside the program's own code, so the reaction may
// lock, print and exit like any other code.
struct Interruptions::Platform {
    sigset_t watched;
    sigset_t previous;
    std::thread watcher;
};

namespace {
constexpr int kWatcherEnds = SIGUSR2;
constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t InterruptionSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kInterruptions) sigaddset(&set, signal);
    return set;
}
}  // namespace

void HoldInterruptionsFromTheStart() {
    // Blocked, they stay pending until the watcher's sigwait takes them; the
    // threads started later inherit the mask.
    const sigset_t held = InterruptionSignals();
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

Interruptions::Interruptions(StopSignal& stop, std::function<void(int, bool)> quitNow,
                             std::function<void(const std::string&)> say)
    : m_stop(stop), m_quitNow(std::move(quitNow)), m_say(std::move(say)), m_platform(std::make_unique<Platform>()) {
    m_platform->watched = InterruptionSignals();
    sigaddset(&m_platform->watched, kWatcherEnds);
    pthread_sigmask(SIG_BLOCK, &m_platform->watched, &m_platform->previous);
    // One held since the start came before anything began: it is taken
    // here, before the run can go on to flash.
    const sigset_t interruptions = InterruptionSignals();
    const timespec now{0, 0};
    if (const int held = sigtimedwait(&interruptions, nullptr, &now); held > 0) OnInterruption(128 + held);
    m_platform->watcher = std::thread([this] {
        for (;;) {
            int signal = 0;
            if (sigwait(&m_platform->watched, &signal) != 0) continue;
            if (signal == kWatcherEnds) return;
            OnInterruption(128 + signal);
        }
    });
}

Interruptions::~Interruptions() {
    pthread_kill(m_platform->watcher.native_handle(), kWatcherEnds);
    m_platform->watcher.join();
    pthread_sigmask(SIG_SETMASK, &m_platform->previous, nullptr);
}

#endif

}  // namespace updater::cli
