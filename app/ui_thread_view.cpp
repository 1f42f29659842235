#include "app/ui_thread_view.h"

#include <string>
#include <utility>

namespace updater {

UiThreadView::UiThreadView(DialogView& target, std::function<void()> wake)
    : m_target(target), m_wake(std::move(wake)), m_uiThread(std::this_thread::get_id()) {}

void UiThreadView::Drain() {
    std::deque<Call> calls;
    {
        std::lock_guard lock(m_mutex);
        calls.swap(m_queue);
    }
    for (auto& call : calls) call(m_target);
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
void UiThreadView::BeginWaitCursor() { Current().BeginWaitCursor(); }
void UiThreadView::EndWaitCursor() { Current().EndWaitCursor(); }
bool UiThreadView::IsShiftDown() { return m_target.IsShiftDown(); }
void UiThreadView::ShowAboutBox() { Current().ShowAboutBox(); }

// From either thread.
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
    Deliver([field, text = std::string(text)](DialogView& view) { view.SetFieldText(field, text); });
}
void UiThreadView::EnableUpdateButton(bool enabled) {
    Deliver([=](DialogView& view) { view.EnableUpdateButton(enabled); });
}

}  // namespace updater
