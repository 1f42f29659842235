// The signals that ask a dialog program to end (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT: Ctrl+C or Ctrl+\ in its terminal, `kill`, the end of the session)
// taken as close requests on the UI thread, through a signalfd: no handler
// runs in signal context, and the first signal lets an update run to its
// end while the second stops it before its next report.
#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace updater::qt {

class CloseSignals {
public:
    // Blocks the signals in the calling thread, so every thread started
    // after it inherits the mask: made first thing in main, before Qt
    // starts any thread of its own.
    CloseSignals();
    ~CloseSignals();
    CloseSignals(const CloseSignals&) = delete;
    CloseSignals& operator=(const CloseSignals&) = delete;

    // Calls `received` on the UI thread once per signal; needs the
    // application object.
    void Watch(std::function<void()> received);

private:
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace updater::qt
