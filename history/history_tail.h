// Reading the history file from its end, a chunk at a time, so that what a
// reader holds is bounded by what it keeps, never by the file's size: a
// history may have grown past its trim, or been filled by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

// No record is longer: a longer line is skipped as corrupt without being
// held whole.
inline constexpr std::size_t kHistoryMaxLineBytes = 64 * 1024;

// The lines of an open file, newest first. A last line without its newline
// (an append cut short) is a line.
class HistoryLinesBackwards {
public:
    explicit HistoryLinesBackwards(std::ifstream& in);

    struct Line {
        std::string text;
        bool tooLong = false;  // longer than kHistoryMaxLineBytes: `text` is empty
        std::uint64_t offset = 0;  // where it begins in the file
    };
    // The line before the last one given; nothing at the file's start or
    // when reading failed (Failed()).
    std::optional<Line> Previous();
    bool Failed() const { return m_failed; }

private:
    bool ReadChunkBefore();

    std::ifstream& m_in;
    std::string m_buffer;              // the file's bytes [m_bufferStart, m_bufferStart + size)
    std::uint64_t m_bufferStart = 0;
    bool m_failed = false;
    bool m_done = false;
};

// Where the newest `maxLines` lines of the file begin; nothing when it holds
// no more than that, or cannot be read.
std::optional<std::uint64_t> NewestLinesOffset(const std::filesystem::path& path, std::size_t maxLines);

// Gives `sink` the file's bytes from `offset` on, a chunk at a time. False
// when the file could not be read or `sink` returned false.
bool StreamFileFrom(const std::filesystem::path& path, std::uint64_t offset,
                    const std::function<bool(std::string_view)>& sink);

}  // namespace updater
