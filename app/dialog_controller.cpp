#include "app/dialog_controller.h"

#include <chrono>

#include "app/dialog_resources.h"
#include "device/bootloader_protocol.h"
#include "firmware/release_word.h"
#include "history/attempt_record.h"
#include "update/failure_place_text.h"
#include "update/update_firmware.h"
#include "update/update_messages.h"
#include "update/wait_for_bootloader.h"

namespace updater {

namespace {

constexpr std::uint32_t kSearchIntervalMs = 1000;
constexpr std::uint32_t kKeepAliveIntervalMs = 200;
// The pause between the click and the update's search: a keep-alive the
// device is still taking in finishes first.
constexpr std::uint32_t kUpdateGraceMs = 100;
// How often a wait for a message box looks at the stop request too.
constexpr auto kBoxWaitPoll = std::chrono::milliseconds(20);

// The update's progress, shown in the dialog.
class DialogUpdateSink final : public UpdateSink {
public:
    DialogUpdateSink(DialogView& view, std::function<void(const UpdateOutcome&)> verified)
        : m_view(view), m_verified(std::move(verified)) {}

    void ProgressStarted(int range) override {
        m_view.SetProgressRange(0, range);
        m_view.SetProgressStep(1);
        m_view.SetProgressPos(0);
    }
    void ProgressStep() override { m_view.ProgressStepIt(); }
    void Verified(const UpdateOutcome& outcome) override { m_verified(outcome); }

private:
    DialogView& m_view;
    std::function<void(const UpdateOutcome&)> m_verified;
};

// The failed step's fixed message first, as it has always read; where and
// why under it, as the command line says it.
std::string ErrorBoxText(const UpdateOutcome& outcome) {
    const char* message = MessageForStep(outcome.failedStep);
    std::string text = message ? message : "";
    if (const std::string place = FailurePlaceText(outcome); !place.empty()) text += "\n" + place;
    return text;
}

}  // namespace

DialogController::DialogController(const DeviceProfile& profile, const FirmwarePackage& package, DialogPorts ports)
    : m_profile(profile),
      m_package(package),
      m_clock(ports.clock),
      m_view(ports.view),
      m_hotplug(ports.hotplug),
      m_permissionAdvice(std::move(ports.permissionAdvice)),
      m_history(std::move(ports.history)),
      m_keepAwake(ports.keepAwake),
      m_link(ports.bus),
      m_search(m_link, profile, package, ports.applicationMode),
      m_ourIds(OurDeviceIds(ports.applicationMode)),
      m_inUse(ports.view) {
    m_search.OnSwitching([this] { KeepAwakeFromTheSwitch(); });
    // Several present are listed for the user to choose among, never guessed.
    m_search.Choose({.name = {}, .refuseSeveral = true});
}

DialogController::~DialogController() { CloseAndWait(); }

void DialogController::OnInitDialog() {
    m_view.SetFieldText(DialogField::kDevice, "");
    m_view.SetFieldText(DialogField::kDeviceVersion, "");
    m_view.SetFieldText(DialogField::kFileVersion, FormatRelease(m_package.fileRelease));
    m_stop.Reset();
    m_wake.Reset();
    m_monitor = std::thread([this] {
        MonitorThreadProc();
        SwitchedDeviceDone();
        // Through the view's queue: the UI thread never waits for this thread.
        m_view.MonitorEnded();
    });
    if (m_hotplug) m_hotplug->Start([this] { OnDevicesChanged(); });
}

void DialogController::OnUpdateClicked() {
    if (!MonitorRunning() || m_stop.Requested()) return;
    // Shift is read now, as the user clicks, not when the update reaches its gate.
    const bool allowDowngrade = m_view.IsShiftDown();
    {
        std::lock_guard lock(m_chosenMutex);
        m_chosen = m_view.ChosenDevices();
    }
    m_view.EnableUpdateButton(false);
    m_requestedUpdate.store(allowDowngrade ? RequestedUpdate::kUpdateAllowingDowngrade : RequestedUpdate::kUpdate);
    m_wake.Set();
}

bool DialogController::OnClose() {
    const bool again = m_stop.Requested();
    m_stop.Request(again ? StopStrength::kNow : StopStrength::kFinishFirst);
    m_wake.Set();
    if (!m_monitor.joinable()) return true;
    if (!again && m_updating.load()) m_view.ShowClosingAfterUpdate();
    m_view.CloseMessageBoxes();
    return false;
}

void DialogController::CloseAndWait() {
    if (!m_stop.Requested()) m_stop.Request(StopStrength::kFinishFirst);
    m_wake.Set();
    if (!m_monitor.joinable()) return;
    if (m_hotplug) m_hotplug->Stop();
    m_view.CloseMessageBoxes();
    // Joined, never killed: every wait of the monitor ends on the stop, a
    // read in flight within its time limit, and an update at its end.
    m_monitor.join();
}

void DialogController::OnSystemMenu(MenuCommand command) {
    switch (command) {
    case MenuCommand::kAbout:
        m_view.ShowAboutBox();
        return;
    }
}

void DialogController::OnDevicesChanged() {
    m_devicesChanged.store(true);
    m_wake.Set();
}

// ---- the monitor's thread -------------------------------------------------

void DialogController::MonitorThreadProc() {
    // A receiver already running its firmware is switched before the first
    // search, as the window appears.
    m_search.SwitchApplicationMode(&m_stop, nullptr);
    while (!m_stop.Requested()) {
        const std::uint32_t interval = m_link.IsOpen() ? kKeepAliveIntervalMs : kSearchIntervalMs;
        const std::uint64_t due = m_clock.NowMs() + interval;
        bool handled = false;  // the pass of this interval is already done
        for (std::uint64_t now = m_clock.NowMs(); now < due; now = m_clock.NowMs()) {
            if (!MonitorSleepUntilWoken(static_cast<std::uint32_t>(due - now))) break;
            m_wake.Reset();  // before the requests are read, so none is lost
            if (m_stop.Requested()) return;
            if (const auto request = m_requestedUpdate.exchange(RequestedUpdate::kNone);
                request != RequestedUpdate::kNone) {
                RunRequestedUpdate(request == RequestedUpdate::kUpdateAllowingDowngrade);
                handled = true;
                break;
            }
            // A device came or went: search at once. The receiver's switch
            // keeps to the timed passes, so a wake-up never cues more often.
            if (m_devicesChanged.exchange(false) && (!m_link.IsOpen() || AnotherBootloaderPresent()) &&
                SearchOnWake()) {
                handled = true;
                break;
            }
        }
        if (m_stop.Requested()) return;
        if (handled) continue;
        if (m_link.IsOpen()) {
            KeepAlivePass();
        } else {
            SearchPass();
        }
    }
}

bool DialogController::MonitorSleepUntilWoken(std::uint32_t ms) {
    if (m_profile.raisesTimerResolution) m_clock.RaiseTimerResolution();
    const bool woken = m_clock.SleepUntilWoken(ms, m_wake);
    if (m_profile.raisesTimerResolution) m_clock.RestoreTimerResolution();
    return woken;
}

void DialogController::ShowBootloader() {
    if (m_stop.Requested()) return;
    m_inUse.Taken();
    if (auto release = IdentifyBootloader(m_link, m_profile.identityByte, m_link.Path(), nullptr)) {
        m_view.SetFieldText(DialogField::kDevice, m_profile.deviceText);
        m_view.SetFieldText(DialogField::kDeviceVersion, FormatRelease(*release));
        m_view.EnableUpdateButton(true);
    } else {
        // Held but not trusted: Update stays disabled until it is unplugged.
        m_view.SetFieldText(DialogField::kDevice, kUnknownDeviceText);
    }
}

// The search policy's pass; a sample build leaves a real receiver running
// its firmware, and the timed passes go on.
void DialogController::SearchPass() {
    ScanReport report;
    const SearchFound found = m_search.Pass(&m_stop, &report);
    ShowFound(found);
    if (found.result == SearchResult::kBootloader) return;
    m_inUse.AfterPass(report, m_ourIds);
    if (found.result != SearchResult::kSwitched && m_clock.NowMs() - m_switchedAtMs >= kBootloaderAppearMs)
        SwitchedDeviceDone();
    TellUnopened(report);
}

void DialogController::KeepAwakeFromTheSwitch() {
    m_switchedAtMs = m_clock.NowMs();
    if (m_keepAwake && !m_switchHold) m_switchHold = m_keepAwake->Hold();
}

void DialogController::KeepAlivePass() {
    SetCommandHeader(m_link.OutReport(), CMD_KEEP_ALIVE);
    if (m_link.WriteReport()) return;
    DeviceGone();
}

void DialogController::DeviceGone() {
    m_link.Close();
    SwitchedDeviceDone();
    m_view.SetFieldText(DialogField::kDevice, "");
    m_view.SetFieldText(DialogField::kDeviceVersion, "");
    m_view.EnableUpdateButton(false);
    m_view.SetProgressPos(0);
}

void DialogController::RunRequestedUpdate(bool allowDowngrade) {
    std::vector<std::string> chosen;
    {
        std::lock_guard lock(m_chosenMutex);
        chosen.swap(m_chosen);
    }
    if (!chosen.empty() || m_shownList) {
        RunSeveralUpdate(chosen, allowDowngrade);
        return;
    }
    if (!m_clock.SleepFor(kUpdateGraceMs, &m_stop)) return;
    AttemptContext attempt = BeginAttempt();
    const std::uint64_t startedMs = m_clock.NowMs();
    auto ended = [&] { EndAttempt(attempt, startedMs); };
    // Identified again through the handle the monitor holds: its lock is
    // never let go between the keep-alives and the update, so no other
    // program can come in. A device that is gone meanwhile gets no message.
    if (!m_link.IsOpen()) return;  // gone before the click was taken, and shown so
    auto release = IdentifyBootloader(m_link, m_profile.identityByte, m_link.Path(), nullptr);
    if (!release) {
        DeviceGone();
        return;
    }
    NameAttemptDevice(attempt);

    m_updating.store(true);
    // A close that came before flashing begins ends it here, as at any wait.
    if (m_stop.Requested()) {
        m_updating.store(false);
        ended();
        // No step ran: recorded as the command line records an interruption
        // before flashing, with no failed step.
        if (const auto record = AttemptRecord(attempt, UpdateResult::kInterrupted, *release)) Record(*record);
        return;
    }
    m_view.BeginWaitCursor();
    bool verified = false;
    DialogUpdateSink sink(m_view, [&](const UpdateOutcome& outcome) {
        verified = true;
        ended();
        if (outcome.releaseAfter)
            m_view.SetFieldText(DialogField::kDeviceVersion, FormatRelease(*outcome.releaseAfter));
        m_view.EndWaitCursor();
        ShowBoxAndWait(SuccessMessage(outcome), kCaptionOk);
    });
    const UpdateOutcome outcome =
        UpdateFirmware(m_link, {m_package, m_profile, *release, allowDowngrade, m_keepAwake}, sink, &m_stop);
    m_updating.store(false);
    SwitchedDeviceDone();
    if (!verified) ended();
    // After the finish (or its failure) for a verified update: the record says which.
    Record(AttemptRecord(attempt, outcome));
    if (outcome.Result() == UpdateResult::kVerified) return;  // the device is leaving its bootloader

    m_view.EndWaitCursor();
    ShowBoxAndWait(ErrorBoxText(outcome), kCaptionError);
    // The device stays held and kept alive: the user can start again.
    if (m_link.IsOpen()) m_view.EnableUpdateButton(true);
}

AttemptContext DialogController::BeginAttempt() const {
    return {.program = m_history.program,
            .version = m_history.version,
            .product = std::string(m_profile.name),
            .releasePackaged = m_package.fileRelease,
            .started = std::chrono::system_clock::now()};
}

void DialogController::NameAttemptDevice(AttemptContext& attempt) const {
    attempt.devicePath = m_link.Path();
    attempt.deviceLocation = m_link.Location();
    attempt.emulated = m_link.IsEmulated();
}

void DialogController::EndAttempt(AttemptContext& attempt, std::uint64_t startedMs) const {
    attempt.took = std::chrono::milliseconds(m_clock.NowMs() - startedMs);
    attempt.interrupted = m_stop.Requested();
}

void DialogController::Record(const UpdateRecord& record) {
    if (!m_history.store) return;
    // A record that cannot be written is not the user's concern here: the
    // update's result stands as shown.
    (void)m_history.store->Append(record);
}

void DialogController::ShowBoxAndWait(std::string text, std::string caption) {
    if (m_stop.Requested()) return;  // closing: nobody is there to read it
    auto closed = std::make_shared<WakeEvent>();
    m_view.PostMessageBox(std::move(text), std::move(caption), [closed] { closed->Set(); });
    while (!closed->WaitFor(kBoxWaitPoll) && !m_stop.Requested()) {
    }
}

void DialogController::TellUnopened(const ScanReport& report) {
    std::vector<ScanReport::Unopened> untold;
    for (const auto& unopened : report.NotAllowed())
        if (m_toldUnopened.insert(unopened.path).second) untold.push_back(unopened);
    if (untold.empty() || !m_permissionAdvice) return;
    std::string advice = m_permissionAdvice(untold);
    // Not waited for: the monitor goes on searching while the user reads it.
    if (!advice.empty()) m_view.PostMessageBox(std::move(advice), std::string(m_profile.caption), {});
}

}  // namespace updater
