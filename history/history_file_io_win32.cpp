// The history file on Windows: FILE_APPEND_DATA makes each record's single
// write land whole at the end, and LockFileEx on a lock file beside it keeps
// a trim from replacing the file under a concurrent append.
#include <windows.h>

#include <fstream>
#include <system_error>

#include "history/history_file_io.h"
#include "history/history_tail.h"

namespace updater {

namespace {

class Handle {
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() {
        if (Valid()) CloseHandle(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return m_handle; }
    bool Valid() const { return m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle;
};

HistoryError SystemError(const std::filesystem::path& path, DWORD error) {
    return {PathText(path), std::system_category().message(static_cast<int>(error))};
}

HANDLE Open(const std::filesystem::path& path, DWORD access) {
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A line cut short by a crash would swallow the next record: it gets its newline first.
bool EndsMidLine(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in || in.tellg() <= 0) return false;
    in.seekg(-1, std::ios::end);
    return in.get() != '\n';
}

void TrimIfOver(const std::filesystem::path& path, std::size_t maxRecords) {
    const auto keptFrom = NewestLinesOffset(path, maxRecords);
    if (!keptFrom) return;
    const std::filesystem::path trimmed = TrimPathOf(path);
    {
        std::ofstream out(trimmed, std::ios::binary | std::ios::trunc);
        const bool copied = StreamFileFrom(path, *keptFrom, [&](std::string_view chunk) {
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            return static_cast<bool>(out);
        });
        out.flush();
        if (!copied || !out) {
            DeleteFileW(trimmed.c_str());
            return;
        }
    }
    if (!MoveFileExW(trimmed.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        DeleteFileW(trimmed.c_str());
}

}  // namespace

std::optional<HistoryError> AppendUnderLock(const std::filesystem::path& path,
                                            const std::function<std::string()>& makeLine, std::size_t maxRecords) {
    const Handle lock(Open(LockPathOf(path), GENERIC_READ | GENERIC_WRITE));
    if (!lock.Valid()) return SystemError(LockPathOf(path), GetLastError());
    OVERLAPPED whole{};
    if (!LockFileEx(lock.Get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole))
        return SystemError(LockPathOf(path), GetLastError());

    const std::string line = makeLine();
    const std::string text = EndsMidLine(path) ? "\n" + line : line;
    std::optional<HistoryError> error;
    {
        // Opened under the lock: a trim before it has moved its file in place.
        const Handle file(Open(path, FILE_APPEND_DATA));
        DWORD written = 0;
        if (!file.Valid())
            error = SystemError(path, GetLastError());
        else if (!WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
                 written != text.size())
            error = SystemError(path, GetLastError());
    }
    if (!error) TrimIfOver(path, maxRecords);
    UnlockFileEx(lock.Get(), 0, 1, 0, &whole);
    return error;
}

}  // namespace updater
