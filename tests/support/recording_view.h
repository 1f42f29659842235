// A dialog view that records every call, in order, as a short text.
#pragma once

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app/dialog_view.h"

namespace updater::testing {

// Turns the calls made on a dialog view into one ordered log of texts, and keeps the latest state
// beside it for direct questions. The overrides log first and update the state afterwards. Log,
// boxes and field texts share a mutex, while the numbers and flags are atomics read without it.
// Tests may derive from it to add behavior to a call, such as a nested message loop.
class RecordingView : public DialogView {
public:
    void ShowMessageBox(std::string_view text, std::string_view caption) override {
        // Runs before the lock below is taken, because Add locks the same non-recursive mutex.
        Add("box " + std::string(caption) + ": " + std::string(text));
        std::lock_guard lock(m_mutex);
        m_boxes.push_back({std::string(caption), std::string(text)});
    }
    // The depth is back at 0 once every begin has had its end; an end too many would make it -1.
    void BeginWaitCursor() override { Add("cursor begin"); ++m_waitDepth; }
    void EndWaitCursor() override { Add("cursor end"); --m_waitDepth; }
    void SetProgressRange(int low, int high) override {
        Add("range " + std::to_string(low) + " " + std::to_string(high));
        m_rangeHigh = high;
    }
    void SetProgressStep(int step) override { Add("step " + std::to_string(step)); }
    void SetProgressPos(int pos) override { Add("pos " + std::to_string(pos)); m_pos = pos; }
    // Moves by one whatever step was set, and is not held to the range: after position 0, two
    // calls give 2.
    void ProgressStepIt() override { Add("stepit"); ++m_pos; }
    void SetFieldText(DialogField field, std::string_view text) override {
        // Gives "field device-version V1.15", for example; an empty text leaves the space after
        // the name, as in "field device ".
        Add(std::string("field ") + kFieldNames[Index(field)] + " " + std::string(text));
        std::lock_guard lock(m_mutex);
        m_fields[Index(field)] = std::string(text);
    }
    void EnableUpdateButton(bool enabled) override {
        Add(enabled ? "button on" : "button off");
        m_buttonEnabled = enabled;
    }
    bool IsShiftDown() override { return shiftDown.load(); }
    void ShowClosingAfterUpdate() override { Add("closing after update"); }
    void MonitorEnded() override { Add("monitor ended"); }

    struct Box {
        std::string caption;
        std::string text;
    };

    std::vector<std::string> Events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<Box> Boxes() const {
        std::lock_guard lock(m_mutex);
        return m_boxes;
    }
    std::string Field(DialogField field) const {
        std::lock_guard lock(m_mutex);
        return m_fields[Index(field)];
    }
    int ProgressPos() const { return m_pos.load(); }
    int ProgressHigh() const { return m_rangeHigh.load(); }
    int WaitDepth() const { return m_waitDepth.load(); }
    bool ButtonEnabled() const { return m_buttonEnabled.load(); }
    // Compares whole texts, so "pos 1" does not count "pos 10".
    std::size_t Count(const std::string& event) const {
        auto events = Events();
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
    }

    std::atomic<bool> shiftDown{false};

private:
    // In the order of the numbers Index returns, which also select the entry of m_fields; a new
    // field needs all three extended.
    static constexpr const char* kFieldNames[] = {"device", "device-version", "file-version"};
    static std::size_t Index(DialogField field) {
        switch (field) {
        case DialogField::kDevice: return 0;
        case DialogField::kDeviceVersion: return 1;
        case DialogField::kFileVersion: return 2;
        }
        // Reached only by a value outside the cases above, which then counts as the device field.
        return 0;
    }
    void Add(std::string event) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }

    // Mutable so that the const getters can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::vector<Box> m_boxes;
    std::string m_fields[3];
    std::atomic<int> m_pos{0};
    std::atomic<int> m_rangeHigh{0};
    std::atomic<int> m_waitDepth{0};
    std::atomic<bool> m_buttonEnabled{false};
};

}  // namespace updater::testing
