#include "tests/wine_smoke/lock_checks.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/hid_bus.h"
#include "platform/win32_hid/win32_hid_bus.h"
#include "platform/win32_hid/windows_hid_calls.h"
#include "tests/wine_smoke/checks.h"

namespace wine_locks {

namespace {

using namespace updater;

std::unique_ptr<HidBus> SystemBus() { return win32::MakeWin32HidBus(win32::MakeWindowsHidCalls()); }

std::optional<HidInterfaceInfo> InterfaceWithPath(HidBus& bus, const std::string& path) {
    bus.BeginScan({});
    for (std::size_t i = 0; auto info = bus.InterfaceAt(i); ++i)
        if (info->path == path) return info;
    return std::nullopt;
}

// A holder started with pipes for its standard input and output.
class Holder {
public:
    explicit Holder(const std::string& path, const char* option = kHoldOption) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE childInput = nullptr, childOutput = nullptr;
        if (!CreatePipe(&childInput, &m_input, &inherit, 0) || !CreatePipe(&m_output, &childOutput, &inherit, 0))
            return;
        SetHandleInformation(m_input, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(m_output, HANDLE_FLAG_INHERIT, 0);
        wchar_t self[MAX_PATH] = L"";
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        const std::string arguments = std::string(option) + " \"" + path + "\"";
        std::wstring command = L"\"" + std::wstring(self) + L"\" " + std::wstring(arguments.begin(), arguments.end());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = childInput;
        startup.hStdOutput = childOutput;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION process{};
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
            CloseHandle(process.hThread);
            m_process = process.hProcess;
            m_id = process.dwProcessId;
        }
        // Only the child's copies remain: its end closes them.
        CloseHandle(childInput);
        CloseHandle(childOutput);
    }
    ~Holder() {
        if (m_process) {
            TerminateProcess(m_process, 1);
            WaitForSingleObject(m_process, INFINITE);
            CloseHandle(m_process);
        }
        if (m_input) CloseHandle(m_input);
        if (m_output) CloseHandle(m_output);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    bool Started() const { return m_process != nullptr; }
    DWORD Id() const { return m_id; }

    // Its first line: "held" once it holds the interface. Empty when it
    // ended without saying.
    std::string FirstLine() {
        std::string line;
        char c = 0;
        DWORD read = 0;
        while (ReadFile(m_output, &c, 1, &read, nullptr) && read == 1 && c != '\n') line += c;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }

    // Ends its input, so it lets go and exits; its exit status.
    DWORD EndAndWait() {
        CloseHandle(m_input);
        m_input = nullptr;
        return Wait();
    }
    DWORD Kill() {
        TerminateProcess(m_process, 9);
        return Wait();
    }

private:
    DWORD Wait() {
        DWORD status = 255;
        if (WaitForSingleObject(m_process, 20000) == WAIT_OBJECT_0) GetExitCodeProcess(m_process, &status);
        CloseHandle(m_process);
        m_process = nullptr;
        return status;
    }

    HANDLE m_process = nullptr;
    DWORD m_id = 0;
    HANDLE m_input = nullptr;
    HANDLE m_output = nullptr;
};

// While `holder` holds `info`, this process may neither open nor claim it,
// and is told who holds it.
void CheckRefused(HidBus& bus, const HidInterfaceInfo& info, const Holder& holder) {
    OpenError error;
    SMOKE_CHECK(bus.Open(info, error) == nullptr);
    SMOKE_CHECK(error.kind == OpenErrorKind::kBusy);
    SMOKE_CHECK(error.holder.has_value());
    if (error.holder) {
        std::printf("refused: held by %s, process %lld\n", error.holder->program.value_or("(unknown)").c_str(),
                    static_cast<long long>(error.holder->process.value_or(-1)));
        SMOKE_CHECK(error.holder->process == std::int64_t{holder.Id()});
        SMOKE_CHECK(error.holder->program == std::string("win32_adapter_checks"));
    }
    SMOKE_CHECK(bus.ClaimPlace(info, error) == nullptr);
    SMOKE_CHECK(error.kind == OpenErrorKind::kBusy);
}

void CheckTaken(HidBus& bus, const HidInterfaceInfo& info) {
    OpenError error;
    auto device = bus.Open(info, error);
    SMOKE_CHECK(device != nullptr);
    SMOKE_CHECK(error.kind == OpenErrorKind::kNone);
}

}  // namespace

int HoldUntilInputEnds(const char* path, bool claim) {
    auto bus = SystemBus();
    auto info = InterfaceWithPath(*bus, path);
    OpenError error;
    HidDeviceHandle device;
    PlaceClaimHandle place;
    if (info && claim) place = bus->ClaimPlace(*info, error);
    else if (info) device = bus->Open(*info, error);
    const bool held = device || place;
    std::printf("%s\n", held ? "held" : "refused");
    std::fflush(stdout);
    if (!held) return 1;
    char c = 0;
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &read, nullptr) && read == 1) {
    }
    return 0;
}

void CheckAcrossProcesses() {
    auto bus = SystemBus();
    bus->BeginScan({});
    auto first = bus->InterfaceAt(0);
    if (!SMOKE_CHECK(first.has_value())) return;
    std::printf("locks on %s (location: %s)\n", first->path.c_str(),
                first->location.empty() ? "unknown" : first->location.c_str());

    // The holder lets go and ends by itself.
    {
        Holder holder(first->path);
        if (!SMOKE_CHECK(holder.Started())) return;
        SMOKE_CHECK_EQ(holder.FirstLine(), std::string("held"));
        CheckRefused(*bus, *first, holder);
        SMOKE_CHECK_EQ(holder.EndAndWait(), DWORD{0});
        CheckTaken(*bus, *first);
    }
    // The holder killed while it holds: the system lets its lock go.
    {
        Holder holder(first->path);
        if (!SMOKE_CHECK(holder.Started())) return;
        SMOKE_CHECK_EQ(holder.FirstLine(), std::string("held"));
        CheckRefused(*bus, *first, holder);
        SMOKE_CHECK_EQ(holder.Kill(), DWORD{9});
        CheckTaken(*bus, *first);
    }
    // A claim on the place, as the receiver's switch holds it.
    {
        Holder holder(first->path, kClaimOption);
        if (!SMOKE_CHECK(holder.Started())) return;
        SMOKE_CHECK_EQ(holder.FirstLine(), std::string("held"));
        CheckRefused(*bus, *first, holder);
        SMOKE_CHECK_EQ(holder.EndAndWait(), DWORD{0});
        CheckTaken(*bus, *first);
    }
    // And the other way round: while this process holds it, the holder
    // started now is refused.
    OpenError error;
    auto device = bus->Open(*first, error);
    if (SMOKE_CHECK(device != nullptr)) {
        Holder refused(first->path);
        if (SMOKE_CHECK(refused.Started())) {
            SMOKE_CHECK_EQ(refused.FirstLine(), std::string("refused"));
            SMOKE_CHECK_EQ(refused.EndAndWait(), DWORD{1});
        }
    }
}

}  // namespace wine_locks
