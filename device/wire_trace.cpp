#include "device/wire_trace.h"

namespace updater {

std::string HexReport(const HidReport& report) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(report.size() * 2);
    for (std::uint8_t byte : report) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0F]);
    }
    return hex;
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
    m_lines.push_back(std::move(line));
}

}  // namespace updater
