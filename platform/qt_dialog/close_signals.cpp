#include "platform/qt_dialog/close_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace updater::qt {

namespace {

sigset_t CloseSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, signal);
    return set;
}

}  // namespace

CloseSignals::CloseSignals() {
    const sigset_t set = CloseSignalSet();
    // Without the descriptor the signals keep their defaults: a program
    // that ends on them is better than one that cannot be ended.
    m_fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_fd >= 0) pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

CloseSignals::~CloseSignals() {
    m_notifier.reset();
    if (m_fd >= 0) close(m_fd);
}

void CloseSignals::Watch(std::function<void()> received) {
    if (m_fd < 0) return;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [fd = m_fd, received = std::move(received)] {
        signalfd_siginfo info;
        while (read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) received();
    });
}

}  // namespace updater::qt
