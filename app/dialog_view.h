// View port: everything the dialog's logic asks of a window. The Qt and
// Win32 front ends, the command line and the tests each implement it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// The dialog's edit fields; each front end maps them to its own controls.
enum class DialogField { kDevice, kDeviceVersion, kFileVersion };

// One of several devices present, as the device list shows it.
struct DeviceListEntry {
    std::string name;  // the device's lasting name (its location), else its node path
    std::string text;  // the whole line, as a screen reader reads it
    friend bool operator==(const DeviceListEntry&, const DeviceListEntry&) = default;
};

// The list shown while several devices are present: a first line that
// stands for all of them (chosen by default), then one line per device.
struct DeviceList {
    std::string allText;
    std::vector<DeviceListEntry> devices;
    friend bool operator==(const DeviceList&, const DeviceList&) = default;
};

// The dialog's own items in its window menu (the system menu on Windows).
enum class MenuCommand { kAbout };

// Field, list, button, progress, wait-cursor calls, PostMessageBox and
// MonitorEnded may come from the monitor thread: an implementation delivers them on the UI thread,
// queued and in order. The others are made on the UI thread only.
class DialogView {
public:
    virtual ~DialogView() = default;

    // Modal; returns when the user has closed it.
    virtual void ShowMessageBox(std::string_view text, std::string_view caption) = 0;

    // Shows the modal box on the UI thread without waiting for it; `closed`
    // runs there once the box is closed, by the user or by CloseMessageBoxes.
    // A view without a UI thread of its own shows it at once.
    virtual void PostMessageBox(std::string text, std::string caption, std::function<void()> closed) {
        ShowMessageBox(text, caption);
        if (closed) closed();
    }
    // Closes the message boxes open now as if the user had; UI thread.
    virtual void CloseMessageBoxes() {}

    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;

    virtual void SetProgressRange(int low, int high) = 0;
    virtual void SetProgressStep(int step) = 0;
    virtual void SetProgressPos(int pos) = 0;
    virtual void ProgressStepIt() = 0;

    virtual void SetFieldText(DialogField field, std::string_view text) = 0;
    // Shows the list of the devices present; with no devices the list goes
    // and the dialog is the one-device dialog again. A choice the user made
    // stays while its device is listed. A view without a list ignores it.
    virtual void ShowDeviceList(DeviceList list) { (void)list; }
    // The names of the devices the user's choice covers, read at the click:
    // every device listed (the first line), or the one chosen. Empty while
    // no list is shown. UI thread only.
    virtual std::vector<std::string> ChosenDevices() { return {}; }
    virtual void EnableUpdateButton(bool enabled) = 0;

    // Whether either Shift key is down at this moment (the downgrade override).
    virtual bool IsShiftDown() = 0;

    // The About box, modal.
    virtual void ShowAboutBox() {}

    // A close was asked for while an update runs: the window stays and says
    // that it will close when the update ends.
    virtual void ShowClosingAfterUpdate() {}
    // The monitor has ended after a close request: the window may go now.
    // Comes from the monitor's thread, as its last call.
    virtual void MonitorEnded() {}
};

}  // namespace updater
