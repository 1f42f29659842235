// The Win32 adapters on the real system calls, under Wine: the HID bus over
// SetupDi and overlapped file I/O (Wine's own HID interfaces), the clock on
// the multimedia timer, XInput and the Shift state, and the update history's
// environment and file. Their logic is tested against fakes on Linux; this
// proves the calls underneath.
#include <windows.h>
#include <dbt.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/hex_text.h"
#include "common/stop_signal.h"
#include "device/bootloader_protocol.h"
#include "device/device_scan.h"
#include "history/history_file.h"
#include "history/history_location.h"
#include "platform/win32_clock/win32_clock.h"
#include "platform/win32_dialog/controls_view.h"
#include "platform/win32_dialog/shift_state.h"
#include "platform/win32_hid/win32_hid_bus.h"
#include "platform/win32_hid/windows_hid_calls.h"
#include "platform/win32_hotplug/win32_hotplug_source.h"
#include "platform/win32_hotplug/windows_notification_calls.h"
#include "platform/win32_power/execution_state_keep_awake.h"
#include "platform/win32_xinput/xinput_rumble_port.h"
#include "tests/wine_smoke/checks.h"
#include "tests/wine_smoke/lock_checks.h"

namespace {

using namespace updater;
using namespace updater::win32;

// The real calls, counted: every set built is destroyed, every handle
// opened is closed.
class CountingCalls final : public HidCalls {
public:
    explicit CountingCalls(std::shared_ptr<HidCalls> real) : m_real(std::move(real)) {}

    std::optional<DeviceInfoSet> GetHidClassDevs() override {
        auto set = m_real->GetHidClassDevs();
        if (set) ++setsBuilt;
        return set;
    }
    std::optional<InterfaceEntry> InterfaceAt(DeviceInfoSet set, std::uint32_t index) override {
        return m_real->InterfaceAt(set, index);
    }
    void DestroyDeviceInfoList(DeviceInfoSet set) override {
        ++setsDestroyed;
        m_real->DestroyDeviceInfoList(set);
    }
    std::optional<HidIds> QueryIds(const std::string& path) override {
        ++queried;
        return m_real->QueryIds(path);
    }
    std::optional<FileHandle> OpenPath(const std::string& path, std::uint32_t& error) override {
        auto file = m_real->OpenPath(path, error);
        if (file) ++opened;
        return file;
    }
    std::optional<HidIds> GetAttributes(FileHandle file) override { return m_real->GetAttributes(file); }
    std::optional<std::size_t> Write(FileHandle file, std::span<const std::uint8_t> data, std::uint32_t timeoutMs,
                                     std::uint32_t& error) override {
        return m_real->Write(file, data, timeoutMs, error);
    }
    std::optional<std::size_t> Read(FileHandle file, std::span<std::uint8_t> data, std::uint32_t timeoutMs,
                                    std::uint32_t& error) override {
        return m_real->Read(file, data, timeoutMs, error);
    }
    std::string ErrorText(std::uint32_t code) override { return m_real->ErrorText(code); }
    bool GetIndexedString(FileHandle file, std::uint32_t index, std::span<std::uint8_t> buffer) override {
        return m_real->GetIndexedString(file, index, buffer);
    }
    void CloseFile(FileHandle file) override {
        ++closed;
        m_real->CloseFile(file);
    }
    std::optional<std::string> ParentInstance(const std::string& id) override { return m_real->ParentInstance(id); }
    std::vector<std::string> LocationPaths(const std::string& id) override { return m_real->LocationPaths(id); }
    NamedObject CreateNamedEvent(const std::string& name) override { return m_real->CreateNamedEvent(name); }
    std::optional<FileHandle> PublishRecord(const std::string& name, std::span<const std::uint8_t> bytes) override {
        return m_real->PublishRecord(name, bytes);
    }
    std::optional<std::vector<std::uint8_t>> ReadRecord(const std::string& name, std::size_t size) override {
        return m_real->ReadRecord(name, size);
    }
    void CloseObject(FileHandle object) override { m_real->CloseObject(object); }
    std::uint32_t ProcessId() override { return m_real->ProcessId(); }
    std::string ProgramName() override { return m_real->ProgramName(); }

    int setsBuilt = 0, setsDestroyed = 0, opened = 0, closed = 0, queried = 0;

private:
    std::shared_ptr<HidCalls> m_real;
};

long long MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The device tree above Wine's first HID interface: its node's instance id
// and its ancestors', with their location paths. Wine 8 locates no node by
// its id and tells no parent, so the walk ends at the HID node, and the
// location of Wine's virtual devices is unknown, as the bus reports.
void CheckDeviceTree() {
    auto calls = MakeWindowsHidCalls();
    auto set = calls->GetHidClassDevs();
    if (!SMOKE_CHECK(set.has_value())) return;
    auto entry = calls->InterfaceAt(*set, 0);
    calls->DestroyDeviceInfoList(*set);
    if (!SMOKE_CHECK(entry.has_value())) return;
    SMOKE_CHECK(entry->instanceId.rfind("HID\\", 0) == 0);
    int ancestors = 0;
    for (auto node = std::optional(entry->instanceId); node && ancestors < 8; node = calls->ParentInstance(*node)) {
        std::string paths;
        for (const auto& path : calls->LocationPaths(*node)) paths += " " + path;
        std::printf("device node %s:%s\n", node->c_str(), paths.empty() ? " (no location paths)" : paths.c_str());
        ++ancestors;
    }
    SMOKE_CHECK(ancestors >= 1);
}

void CheckHidBus() {
    auto calls = std::make_shared<CountingCalls>(MakeWindowsHidCalls());
    auto bus = MakeWin32HidBus(calls);

    // One set for the whole walk, destroyed again; every interface's ids
    // known without opening it for use.
    std::vector<HidInterfaceInfo> interfaces;
    bus->BeginScan({});
    for (std::size_t i = 0; auto info = bus->InterfaceAt(i); ++i) interfaces.push_back(*info);
    std::printf("HID interfaces present: %zu (ids from a query: %d)\n", interfaces.size(), calls->queried);
    SMOKE_CHECK(!interfaces.empty());
    SMOKE_CHECK_EQ(calls->setsBuilt, 1);
    SMOKE_CHECK_EQ(calls->setsDestroyed, calls->setsBuilt);
    SMOKE_CHECK_EQ(calls->opened, 0);
    for (const auto& info : interfaces) {
        SMOKE_CHECK(info.path.rfind("\\\\?\\", 0) == 0);
        SMOKE_CHECK(info.ids.has_value());
        if (info.ids)
            std::printf("  %s  %s\n", info.path.c_str(), UsbIdsText(info.ids->vendorId, info.ids->productId).c_str());
    }

    // The bootloader scan over them: one more set, none ours, none opened
    // for reading and writing.
    HidDeviceHandle member;
    DeviceMatch match;
    match.ids = kBootloaderIds;
    ScanReport report;
    SMOKE_CHECK(!ScanForDevice(*bus, member, match, &report));
    SMOKE_CHECK(member == nullptr);
    SMOKE_CHECK(report.examined.empty());
    SMOKE_CHECK_EQ(calls->setsBuilt, 2);
    SMOKE_CHECK_EQ(calls->opened, 0);
    SMOKE_CHECK_EQ(calls->setsDestroyed, calls->setsBuilt);

    // Reports on one of Wine's interfaces, which sends no input unasked: the
    // read waits out its limit and is cancelled; the write is bounded too.
    if (interfaces.empty()) return;
    OpenError error = OpenErrorKind::kOther;
    HidDeviceHandle device = bus->Open(interfaces[0], error);
    if (SMOKE_CHECK(device != nullptr)) {
        SMOKE_CHECK(error.kind == OpenErrorKind::kNone);
        auto ids = device->GetAttributes();
        SMOKE_CHECK(ids && ids->vendorId == 0x845E);
        HidReport in{};
        auto start = std::chrono::steady_clock::now();
        const DeviceStatus read = device->ReadReport(in, 200);
        const long long readMs = MsSince(start);
        // The time-out is told as one, with the system's own text for it.
        if (SMOKE_CHECK(!read)) {
            SMOKE_CHECK(read.Error().kind == DeviceErrorKind::kTimedOut);
            SMOKE_CHECK(read.Error().systemCode == std::int64_t{kErrorTimeout});
            SMOKE_CHECK(read.Error().systemText && !read.Error().systemText->empty());
            std::printf("the read's error text: %s\n", read.Error().systemText.value_or("(none)").c_str());
        }
        std::printf("read with a 200 ms limit returned after %lld ms\n", readMs);
        SMOKE_CHECK(readMs >= 190);   // it waited for input, it did not fail at once
        SMOKE_CHECK(readMs < 5000);  // watchdog
        HidReport out{};
        start = std::chrono::steady_clock::now();
        const DeviceStatus written = device->WriteReport(out, kWriteTimeoutMs);
        std::printf("65-byte write: %s after %lld ms\n",
                    written ? "taken" : written.Error().systemText.value_or("refused").c_str(), MsSince(start));
        SMOKE_CHECK(MsSince(start) < 5000);
        std::uint8_t text[16] = {};
        device->GetIndexedString(1, text);  // answered or refused, but it returns
        device.reset();
    }
    SMOKE_CHECK_EQ(calls->closed, calls->opened);

    // An interface gone between enumeration and open.
    HidInterfaceInfo gone{"\\\\?\\hid#vid_0079&pid_1836#gone#{4d1e55b2-f16f-11cf-88cb-001111000030}", std::nullopt};
    SMOKE_CHECK(bus->Open(gone, error) == nullptr);
    SMOKE_CHECK(error.kind == OpenErrorKind::kGone);
    SMOKE_CHECK(error.systemCode && error.systemText && !error.systemText->empty());
    std::printf("the open's error text: %s\n", error.systemText.value_or("(none)").c_str());
}

void CheckClock() {
    Win32Clock clock;
    const auto before = clock.NowMs();
    auto start = std::chrono::steady_clock::now();
    SMOKE_CHECK(clock.PreciseSleepFor(12));
    const auto preciseUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("PreciseSleepFor(12) took %lld us\n", static_cast<long long>(preciseUs));
    SMOKE_CHECK(preciseUs >= 12000);
    SMOKE_CHECK(preciseUs < 1000000);  // watchdog
    SMOKE_CHECK(clock.NowMs() >= before + 12);

    StopSignal stop;
    stop.Request();
    SMOKE_CHECK(!clock.PreciseSleepFor(100, &stop));
    SMOKE_CHECK(!clock.SleepFor(100, &stop));

    // A stop during a wait ends it early.
    stop.Reset();
    start = std::chrono::steady_clock::now();
    std::thread stopper([&] {
        Sleep(30);
        stop.Request();
    });
    SMOKE_CHECK(!clock.PreciseSleepFor(3000, &stop));
    stopper.join();
    SMOKE_CHECK(MsSince(start) < 2000);

    clock.RaiseTimerResolution();
    start = std::chrono::steady_clock::now();
    SMOKE_CHECK(clock.SleepFor(20));
    clock.RestoreTimerResolution();
    SMOKE_CHECK(MsSince(start) >= 20);
}

// The source's own message-only window: registration for HID interfaces
// works, and a HID interface's arrival (three interfaces of one device,
// sent as the system would) makes one call.
void CheckHotplug() {
    Win32Clock clock;
    auto source = MakeMessageWindowHotplugSource(MakeWindowsNotificationCalls(), clock);
    std::atomic<int> changed{0};
    if (!SMOKE_CHECK(source->Start([&] { ++changed; }))) return;
    HWND window = FindWindowExA(HWND_MESSAGE, nullptr, kHotplugWindowClass, nullptr);
    if (SMOKE_CHECK(window != nullptr)) {
        DEV_BROADCAST_HDR header{};
        header.dbch_size = sizeof header;
        header.dbch_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 3; ++i)
            SendMessageA(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&header));
        while (changed == 0 && MsSince(start) < 5000) Sleep(1);
        std::printf("hotplug: arrival to call %lld ms\n", MsSince(start));
        Sleep(200);
        SMOKE_CHECK_EQ(changed.load(), 1);
    }
    source->Stop();
    SMOKE_CHECK(FindWindowExA(HWND_MESSAGE, nullptr, kHotplugWindowClass, nullptr) == nullptr);
}

void CheckXInputAndKeyboard() {
    // Wine here has no game controller: no slot is connected, and setting
    // the motors of an empty slot is harmless.
    XInputRumblePort rumble;
    for (int slot = 0; slot < 4; ++slot) SMOKE_CHECK(!rumble.IsConnected(slot));
    rumble.SetMotors(0, 0, 0);
    SMOKE_CHECK(!IsEitherShiftDown());
}

// ---- closing the dialog's message boxes -----------------------------------

struct BoxScene {
    ControlsView* view = nullptr;
    HWND boxOwner = nullptr;
    HWND box = nullptr;
};
BoxScene boxScene;

BOOL CALLBACK FindOwnedBox(HWND window, LPARAM) {
    if (GetWindow(window, GW_OWNER) != boxScene.boxOwner || !IsWindowVisible(window)) return TRUE;
    boxScene.box = window;
    return FALSE;
}

// Timers run in the box's own message loop, as the dialog's calls do.
void CALLBACK CloseBoxesNow(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    EnumThreadWindows(GetCurrentThreadId(), FindOwnedBox, 0);
    boxScene.view->CloseMessageBoxes();
}
void CALLBACK EndBoxLeftOpen(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    if (IsWindow(boxScene.box)) EndDialog(boxScene.box, IDABORT);
}

int commandsRecorded = 0;
LRESULT CALLBACK RecordCommands(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) ++commandsRecorded;
    return DefWindowProcA(window, message, wParam, lParam);
}

// The box's answer, shown by `owner` while the view of `dialog` closes its
// dialog's boxes; IDABORT when the box was left open.
int AnswerWhileClosing(HWND dialog, HWND owner) {
    ControlsView view(GetModuleHandleA(nullptr));
    view.Attach(dialog);
    boxScene = {&view, owner, nullptr};
    SetTimer(nullptr, 0, 200, CloseBoxesNow);
    SetTimer(nullptr, 0, 1500, EndBoxLeftOpen);
    return MessageBoxA(owner, "A box to close", "OK", MB_OKCANCEL);
}

void CheckCloseMessageBoxes() {
    HWND dialog = CreateWindowExA(0, "STATIC", "dialog", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND other = CreateWindowExA(0, "STATIC", "other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    if (!SMOKE_CHECK(dialog != nullptr && other != nullptr)) return;
    // The dialog's box is closed with OK, as the user would; another
    // window's box is left alone.
    SMOKE_CHECK_EQ(AnswerWhileClosing(dialog, dialog), IDOK);
    SMOKE_CHECK(boxScene.box != nullptr);
    SMOKE_CHECK_EQ(AnswerWhileClosing(dialog, other), IDABORT);
    SMOKE_CHECK(boxScene.box != nullptr);
    // No box open: an owned window that is no box gets no command.
    WNDCLASSA recorder{};
    recorder.lpfnWndProc = RecordCommands;
    recorder.hInstance = GetModuleHandleA(nullptr);
    recorder.lpszClassName = "command_recorder";
    RegisterClassA(&recorder);
    HWND ownedPlain = CreateWindowExA(0, "command_recorder", "owned", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, dialog,
                                      nullptr, recorder.hInstance, nullptr);
    SMOKE_CHECK(ownedPlain != nullptr);
    ControlsView view(GetModuleHandleA(nullptr));
    view.Attach(dialog);
    view.CloseMessageBoxes();
    SMOKE_CHECK_EQ(commandsRecorded, 0);
    SMOKE_CHECK(IsWindow(dialog) && IsWindow(other));
    DestroyWindow(ownedPlain);
    DestroyWindow(other);
    DestroyWindow(dialog);
}

// %LOCALAPPDATA% with a name the ANSI code page cannot spell: the history's
// path keeps it, and a record goes into that folder and reads back.
void CheckHistoryLocation() {
    wchar_t saved[MAX_PATH] = L"";
    const DWORD savedLength = GetEnvironmentVariableW(L"LOCALAPPDATA", saved, MAX_PATH);
    wchar_t temp[MAX_PATH] = L"";
    SMOKE_CHECK(GetTempPathW(MAX_PATH, temp) > 0);
    const std::wstring local = std::wstring(temp) + L"Zo\u00eb \u6771\\AppData\\Local";
    SMOKE_CHECK(SetEnvironmentVariableW(L"LOCALAPPDATA", local.c_str()));
    const auto path = HistoryFilePath(ProcessEnvironment());
    SMOKE_CHECK(path.has_value());
    if (path) {
        SMOKE_CHECK(path->wstring() == local + L"\\Controller Updater\\history.jsonl");
        // Wine keeps such a name only where its host's file names can spell
        // it (not in a C locale); Windows always can. Where the folder cannot
        // be made, the record goes through a plain name's folder instead.
        std::error_code made;
        std::filesystem::create_directories(path->parent_path(), made);
        std::filesystem::path recordPath = *path;
        if (made) {
            std::fprintf(stderr, "note: this host cannot name a folder %ls; the record goes to a plain name\n",
                         local.c_str());
            recordPath = std::filesystem::path(std::wstring(temp) + L"Zoe\\Controller Updater\\history.jsonl");
        }
        JsonLinesHistoryFile file(recordPath);
        UpdateRecord record;
        record.time = "2026-12-15T21:32:28.123Z";
        record.program = "win32_adapter_checks";
        record.result = "verified";
        SMOKE_CHECK(!file.Append(record));
        const auto read = file.Read();
        SMOKE_CHECK(!read.error);
        SMOKE_CHECK_EQ(read.contents.records.size(), std::size_t{1});
        std::error_code removed;
        std::filesystem::remove_all(std::filesystem::path(std::wstring(temp) + L"Zo\u00eb \u6771"), removed);
        std::filesystem::remove_all(std::filesystem::path(std::wstring(temp) + L"Zoe"), removed);
    }
    SMOKE_CHECK(SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr));
    SMOKE_CHECK(!HistoryFilePath(ProcessEnvironment()).has_value());
    SMOKE_CHECK(SetEnvironmentVariableW(L"UPDATER_HISTORY", L"Off"));
    SMOKE_CHECK(HistoryTurnedOff(ProcessEnvironment()));
    SetEnvironmentVariableW(L"UPDATER_HISTORY", nullptr);
    if (savedLength > 0 && savedLength < MAX_PATH) SetEnvironmentVariableW(L"LOCALAPPDATA", saved);
}

// The execution state through the seam, on the real call: set while a hold
// lives, cleared when it goes; a call the system refuses holds nothing.
std::vector<unsigned long>& StateCalls() {
    static std::vector<unsigned long> calls;
    return calls;
}
unsigned long RecordedSetExecutionState(unsigned long flags) {
    StateCalls().push_back(flags);
    return SetThreadExecutionState(flags);
}
unsigned long RefusedSetExecutionState(unsigned long flags) {
    StateCalls().push_back(flags);
    return 0;
}

void CheckExecutionState() {
    StateCalls().clear();
    {
        auto keepAwake = MakeExecutionStateKeepAwake(RecordedSetExecutionState);
        auto hold = keepAwake->Hold();
        SMOKE_CHECK(hold != nullptr);
        SMOKE_CHECK_EQ(StateCalls().size(), std::size_t{1});
        if (!StateCalls().empty())
            SMOKE_CHECK_EQ(StateCalls().front(), static_cast<unsigned long>(ES_CONTINUOUS | ES_SYSTEM_REQUIRED));
        // While held, the state is the thread's: asked again, it is what was set.
        const unsigned long now = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
        SMOKE_CHECK(now != 0);
    }
    SMOKE_CHECK_EQ(StateCalls().size(), std::size_t{2});
    if (StateCalls().size() == 2) SMOKE_CHECK_EQ(StateCalls().back(), static_cast<unsigned long>(ES_CONTINUOUS));
    StateCalls().clear();
    {
        auto keepAwake = MakeExecutionStateKeepAwake(RefusedSetExecutionState);
        SMOKE_CHECK(keepAwake->Hold() == nullptr);
    }
    SMOKE_CHECK_EQ(StateCalls().size(), std::size_t{1});  // nothing to clear
    // The system's own, as the programs take it.
    auto system = MakeSystemKeepAwake("win32_adapter_checks", KeepAwakeReason("gamepad"));
    SMOKE_CHECK(system->Hold() != nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // Started again by the lock checks, as the other process.
    if (argc == 3 && std::string(argv[1]) == wine_locks::kHoldOption)
        return wine_locks::HoldUntilInputEnds(argv[2], false);
    if (argc == 3 && std::string(argv[1]) == wine_locks::kClaimOption)
        return wine_locks::HoldUntilInputEnds(argv[2], true);
    CheckHidBus();
    CheckDeviceTree();
    wine_locks::CheckAcrossProcesses();
    CheckClock();
    CheckXInputAndKeyboard();
    CheckHotplug();
    CheckCloseMessageBoxes();
    CheckHistoryLocation();
    CheckExecutionState();
    return smoke::Summary("win32_adapter_checks");
}
