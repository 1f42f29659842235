/*
 * Wraps each view call that may come from another thread in a closure and hands it to Deliver,
 * which picks the path by comparing thread ids. Off the UI thread the closure is queued and the
 * wake callback invoked; on it, the queue is drained first and the closure then runs directly. The
 * mutex guards the queue alone, and neither the closures nor the wake callback run while it is
 * held.
 */
#include "app/ui_thread_view.h"

#include <string>
#include <utility>

namespace updater {

// The constructing thread is recorded as the UI thread, and Deliver relies on that for every later
// call.
UiThreadView::UiThreadView(DialogView& target, std::function<void()> wake)
    : m_target(target), m_wake(std::move(wake)), m_uiThread(std::this_thread::get_id()) {}

// One call at a time: a modal box runs a nested loop that may drain again,
// and the calls after the box must still start in the order they were made.
void UiThreadView::Drain() {
    for (;;) {
        Call call;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty()) return;
            // Removed before it runs, so a nested Drain goes on with the next call. The lock is
            // released first, because a call that drains or queues again would otherwise block on
            // this mutex.
            call = std::move(m_queue.front());
            m_queue.pop_front();
        }
        call(m_target);
    }
}

DialogView& UiThreadView::Current() {
    Drain();
    return m_target;
}

void UiThreadView::Deliver(Call call) {
    if (std::this_thread::get_id() == m_uiThread) {
        call(Current());
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(call));
    }
    m_wake();
}

// Made on the UI thread only (the port's contract).
void UiThreadView::ShowMessageBox(std::string_view text, std::string_view caption) {
    Current().ShowMessageBox(text, caption);
}
void UiThreadView::CloseMessageBoxes() {
    // Counted before Current() drains, so boxes still queued are skipped instead of opening
    // modally just ahead of the close.
    ++m_boxesClosed;
    Current().CloseMessageBoxes();
}
// Skips the drain, as a queued modal box could delay the reading past the moment asked about.
bool UiThreadView::IsShiftDown() { return m_target.IsShiftDown(); }
std::vector<std::string> UiThreadView::ChosenDevices() { return Current().ChosenDevices(); }
void UiThreadView::ShowAboutBox() { Current().ShowAboutBox(); }
void UiThreadView::ShowClosingAfterUpdate() { Current().ShowClosingAfterUpdate(); }

// From either thread.
void UiThreadView::PostMessageBox(std::string text, std::string caption, std::function<void()> closed) {
    // The count is taken when posting: posted at 0 and run at 1, the box is skipped, yet `closed`
    // still runs.
    Deliver([this, text = std::move(text), caption = std::move(caption), closed = std::move(closed),
             closedBefore = m_boxesClosed.load()](DialogView& view) {
        if (m_boxesClosed.load() == closedBefore) view.ShowMessageBox(text, caption);
        if (closed) closed();
    });
}
void UiThreadView::BeginWaitCursor() {
    Deliver([](DialogView& view) { view.BeginWaitCursor(); });
}
void UiThreadView::EndWaitCursor() {
    Deliver([](DialogView& view) { view.EndWaitCursor(); });
}
void UiThreadView::SetProgressRange(int low, int high) {
    Deliver([=](DialogView& view) { view.SetProgressRange(low, high); });
}
void UiThreadView::SetProgressStep(int step) {
    Deliver([=](DialogView& view) { view.SetProgressStep(step); });
}
void UiThreadView::SetProgressPos(int pos) {
    Deliver([=](DialogView& view) { view.SetProgressPos(pos); });
}
void UiThreadView::ProgressStepIt() {
    Deliver([](DialogView& view) { view.ProgressStepIt(); });
}
void UiThreadView::SetFieldText(DialogField field, std::string_view text) {
    // Copied, since the viewed text may be gone by the time a queued call runs.
    Deliver([field, text = std::string(text)](DialogView& view) { view.SetFieldText(field, text); });
}
void UiThreadView::ShowDeviceList(DeviceList list) {
    Deliver([list = std::move(list)](DialogView& view) { view.ShowDeviceList(list); });
}
void UiThreadView::MonitorEnded() {
    Deliver([](DialogView& view) { view.MonitorEnded(); });
}
void UiThreadView::EnableUpdateButton(bool enabled) {
    Deliver([=](DialogView& view) { view.EnableUpdateButton(enabled); });
}

}  // namespace updater
