// The state file on Windows: LockFileEx on a lock file beside the state,
// which survives the renames that replace the state itself.
#include <windows.h>

#include <algorithm>
#include <system_error>

#include "common/path_text.h"
#include "emulated/emulated_state_file_io.h"

namespace updater {

namespace {

std::string SystemReason(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

// Closing the handle lets the lock go. Copies are barred because each would close the same handle.
class Win32StateLock final : public EmulatedStateLock {
public:
    explicit Win32StateLock(HANDLE file) : m_file(file) {}
    ~Win32StateLock() override { ::CloseHandle(m_file); }
    Win32StateLock(const Win32StateLock&) = delete;
    Win32StateLock& operator=(const Win32StateLock&) = delete;

private:
    HANDLE m_file;
};

}  // namespace

EmulatedStateLockResult LockEmulatedStateFile(const std::filesystem::path& target) {
    const std::filesystem::path lockPath = std::filesystem::path(target).concat(L".lock");
    // Sharing lets a second run open the lock file too and fail at LockFileEx, where the error
    // tells that it is in use. Without sharing, the open itself would fail and be reported as a
    // lock that could not be opened.
    HANDLE file = ::CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {nullptr, false, "its lock '" + PathText(lockPath) + "' could not be opened: " + SystemReason(::GetLastError())};
    // The zeroed offset places the one-byte lock at the file's start; the range may lie past the
    // end, so an empty file will do.
    OVERLAPPED at{};
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        // Read before CloseHandle, which may change the last error.
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        if (error == ERROR_LOCK_VIOLATION) return {nullptr, true, "in use by another run"};
        return {nullptr, false, "its lock '" + PathText(lockPath) + "' could not be taken: " + SystemReason(error)};
    }
    return {std::make_unique<Win32StateLock>(file), false, {}};
}

std::string WriteWholeFile(const std::filesystem::path& path, std::string_view text) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "'" + PathText(path) + "' could not be created: " + SystemReason(::GetLastError());
    DWORD error = 0;
    std::size_t written = 0;
    while (written < text.size()) {
        DWORD wrote = 0;
        // WriteFile takes a 32-bit count, so the text goes out in pieces of at most 1 MiB: 3000000
        // bytes make 1048576, 1048576 and 902848.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - written, 1u << 20));
        if (!::WriteFile(file, text.data() + written, chunk, &wrote, nullptr) || wrote == 0) {
            // A write that took nothing and left no error would otherwise end the loop with zero,
            // which counts as success below.
            error = wrote == 0 && ::GetLastError() == 0 ? ERROR_DISK_FULL : ::GetLastError();
            break;
        }
        written += wrote;
    }
    ::CloseHandle(file);
    // The handle is already closed here, as a file opened without sharing could not be deleted
    // while open.
    if (error == 0) return {};
    ::DeleteFileW(path.c_str());
    return "'" + PathText(path) + "' could not be written: " + SystemReason(error);
}

std::filesystem::path ProcessTemporaryPath(const std::filesystem::path& target) {
    return std::filesystem::path(target).concat(L".tmp." + std::to_wstring(::GetCurrentProcessId()));
}

}  // namespace updater
