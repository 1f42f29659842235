/*
 * Reads a file from its end in fixed chunks, either to hand out its lines in reverse or to find
 * where the newest ones begin, and streams a file forward from an offset. HistoryLinesBackwards
 * puts each earlier chunk in front of one buffer and cuts lines off that buffer's end. It moves
 * the position of the caller's stream, while the two free functions each open the path themselves.
 */
#include "history/history_tail.h"

#include <algorithm>
#include <vector>

namespace updater {

namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

}  // namespace

HistoryLinesBackwards::HistoryLinesBackwards(std::ifstream& in) : m_in(in) {
    m_in.seekg(0, std::ios::end);
    const std::streamoff size = m_in.tellg();
    if (size < 0) {
        m_failed = m_done = true;
        return;
    }
    m_bufferStart = static_cast<std::uint64_t>(size);
    // A newline at the very end closes the last line; it starts no new one.
    if (m_bufferStart > 0) {
        if (!ReadChunkBefore()) return;
        // For "a\nb\n" this leaves "a\nb", which gives "b" at offset 2, then "a" at 0.
        if (m_buffer.back() == '\n') m_buffer.pop_back();
    } else {
        m_done = true;
    }
}

bool HistoryLinesBackwards::ReadChunkBefore() {
    const std::uint64_t length = std::min<std::uint64_t>(kChunkBytes, m_bufferStart);
    std::string chunk(static_cast<std::size_t>(length), '\0');
    m_in.seekg(static_cast<std::streamoff>(m_bufferStart - length));
    m_in.read(chunk.data(), static_cast<std::streamsize>(length));
    // A short read counts as a failure too. m_bufferStart moves only after a full one, so it stays
    // the file offset of the buffer's first byte.
    if (!m_in) {
        m_failed = m_done = true;
        return false;
    }
    m_bufferStart -= length;
    m_buffer.insert(0, chunk);
    return true;
}

std::optional<HistoryLinesBackwards::Line> HistoryLinesBackwards::Previous() {
    if (m_done) return std::nullopt;
    bool tooLong = false;
    for (;;) {
        const std::size_t newline = m_buffer.rfind('\n');
        if (newline != std::string::npos) {
            Line line{tooLong ? std::string() : m_buffer.substr(newline + 1), tooLong, m_bufferStart + newline + 1};
            // The chunk that brought the newline may have grown the buffer to twice the limit, so
            // the length is checked again.
            if (!tooLong && line.text.size() > kHistoryMaxLineBytes) {
                line.text.clear();
                line.tooLong = true;
            }
            // The newline goes too: it ended the line that comes next.
            m_buffer.resize(newline);
            return line;
        }
        // The file's first line has no newline before it. An empty buffer still gives a line here,
        // as when the file starts with a newline.
        if (m_bufferStart == 0) {
            m_done = true;
            Line line{tooLong ? std::string() : std::move(m_buffer), tooLong, 0};
            if (line.text.size() > kHistoryMaxLineBytes) {
                line.text.clear();
                line.tooLong = true;
            }
            m_buffer.clear();
            return line;
        }
        // No line this long is kept: its bytes so far are dropped, and only
        // its start is still looked for.
        if (m_buffer.size() > kHistoryMaxLineBytes) {
            tooLong = true;
            m_buffer.clear();
        }
        if (!ReadChunkBefore()) return std::nullopt;
    }
}

std::optional<std::uint64_t> NewestLinesOffset(const std::filesystem::path& path, std::size_t maxLines) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= 0) return std::nullopt;
    std::uint64_t position = static_cast<std::uint64_t>(size);
    std::size_t newlines = 0;
    bool last = true;
    std::vector<char> chunk(kChunkBytes);
    while (position > 0) {
        const std::uint64_t length = std::min<std::uint64_t>(kChunkBytes, position);
        position -= length;
        in.seekg(static_cast<std::streamoff>(position));
        in.read(chunk.data(), static_cast<std::streamsize>(length));
        if (!in) return std::nullopt;
        for (std::uint64_t i = length; i-- > 0;) {
            if (chunk[i] != '\n') continue;
            // The file's own last newline ends its last line.
            if (last && position + i + 1 == static_cast<std::uint64_t>(size)) continue;
            // With maxLines 2, "a\nb\nc\n" skips the newline at 5, counts those at 3 and 1, and
            // returns 2, where "b" begins.
            if (++newlines == maxLines) return position + i + 1;
        }
        last = false;
    }
    return std::nullopt;
}

bool StreamFileFrom(const std::filesystem::path& path, std::uint64_t offset,
                    const std::function<bool(std::string_view)>& sink) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<char> chunk(kChunkBytes);
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // The read that meets the file's end sets the fail bit, yet the bytes it got must still
        // reach the sink.
        const std::streamsize got = in.gcount();
        if (got > 0 && !sink(std::string_view(chunk.data(), static_cast<std::size_t>(got)))) return false;
    }
    return in.eof() && !in.bad();
}

}  // namespace updater
