// A dialog view that delivers every call on the UI thread, in the order the
// calls were made. Calls from another thread (the monitor's field, button and
// progress calls) are queued, and `wake` asks the UI thread to Drain() them;
// it must not wait for the UI thread, which may be blocked in an update or
// waiting for that very thread to end. A call on the UI thread first applies
// what is queued, then goes straight through: the update runs on the UI
// thread, with its message loop blocked, and its progress must still show.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "app/dialog_view.h"

namespace updater {

class UiThreadView final : public DialogView {
public:
    // Made on the UI thread. `target` does the work, on the UI thread only.
    UiThreadView(DialogView& target, std::function<void()> wake);

    // Applies the queued calls; on the UI thread.
    void Drain();

    void ShowMessageBox(std::string_view text, std::string_view caption) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void SetProgressRange(int low, int high) override;
    void SetProgressStep(int step) override;
    void SetProgressPos(int pos) override;
    void ProgressStepIt() override;
    void SetFieldText(DialogField field, std::string_view text) override;
    void EnableUpdateButton(bool enabled) override;
    bool IsShiftDown() override;
    void ShowAboutBox() override;

private:
    using Call = std::function<void(DialogView&)>;
    void Deliver(Call call);
    DialogView& Current();  // the target, after what is queued

    DialogView& m_target;
    const std::function<void()> m_wake;
    const std::thread::id m_uiThread;
    std::mutex m_mutex;
    std::deque<Call> m_queue;
};

}  // namespace updater
