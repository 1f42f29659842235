// A dialog view that delivers every call on the UI thread, in the order the
// calls were made. Calls from another thread (the monitor's) are queued, and
// `wake` asks the UI thread to Drain() them; it must not wait for the UI
// thread, which may be waiting for that very thread to end. A call on the
// UI thread first applies what is queued, then goes straight through.
#pragma once

#include <atomic>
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
    void PostMessageBox(std::string text, std::string caption, std::function<void()> closed) override;
    void CloseMessageBoxes() override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void SetProgressRange(int low, int high) override;
    void SetProgressStep(int step) override;
    void SetProgressPos(int pos) override;
    void ProgressStepIt() override;
    void SetFieldText(DialogField field, std::string_view text) override;
    void ShowDeviceList(DeviceList list) override;
    std::vector<std::string> ChosenDevices() override;
    void EnableUpdateButton(bool enabled) override;
    bool IsShiftDown() override;
    void ShowAboutBox() override;
    void ShowClosingAfterUpdate() override;
    void MonitorEnded() override;

private:
    using Call = std::function<void(DialogView&)>;
    void Deliver(Call call);
    DialogView& Current();  // the target, after what is queued

    DialogView& m_target;
    const std::function<void()> m_wake;
    const std::thread::id m_uiThread;
    std::mutex m_mutex;
    std::deque<Call> m_queue;
    // Counts CloseMessageBoxes calls: a box queued before one is not shown.
    std::atomic<unsigned> m_boxesClosed{0};
};

}  // namespace updater
