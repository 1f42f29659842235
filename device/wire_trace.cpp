#include "device/wire_trace.h"

#include <cerrno>
#include <cstring>

#include "common/hex_text.h"

namespace updater {

std::string HexReport(const HidReport& report) { return HexLowerBytes(report); }

WireTrace::~WireTrace() {
    if (m_file) std::fclose(m_file);
}

bool WireTrace::OpenFile(const std::string& path, std::string& reason) {
    std::lock_guard lock(m_mutex);
    errno = 0;
    std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "w");
    if (!file) {
        // fopen("") fails without touching errno on some C libraries.
        reason = std::strerror(path.empty() || errno == 0 ? ENOENT : errno);
        return false;
    }
    if (m_file) std::fclose(m_file);
    m_file = file;
    m_fileError.clear();
    return true;
}

std::string WireTrace::FileError() const {
    std::lock_guard lock(m_mutex);
    return m_fileError;
}

void WireTrace::Write(const HidReport& report, bool ok) {
    Add((ok ? "> " : ">! ") + HexReport(report));
}

void WireTrace::Read(const HidReport* report) {
    Add(report ? "< " + HexReport(*report) : std::string("<!"));
}

void WireTrace::StringRequest(std::uint32_t index, std::size_t length) {
    Add("S " + std::to_string(index) + " " + std::to_string(length));
}

void WireTrace::Comment(std::string_view text) {
    Add("# " + std::string(text));
}

std::vector<std::string> WireTrace::Lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

void WireTrace::Clear() {
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}

void WireTrace::Add(std::string line) {
    std::lock_guard lock(m_mutex);
    if (m_sink) *m_sink << line << '\n';
    if (m_file && m_fileError.empty()) {
        errno = 0;
        if (std::fputs(line.c_str(), m_file) < 0 || std::fputc('\n', m_file) == EOF || std::fflush(m_file) != 0)
            m_fileError = std::strerror(errno != 0 ? errno : EIO);
    }
    m_lines.push_back(std::move(line));
}

}  // namespace updater
