#include "platform/win32_hid/holder_record.h"

#include <algorithm>
#include <cstring>

#include "common/little_endian.h"

namespace updater::win32 {

namespace {

constexpr std::uint8_t kTag[4] = {'H', 'L', 'D', '1'};
constexpr std::size_t kProcessAt = 4;
constexpr std::size_t kLengthAt = 8;
constexpr std::size_t kNameAt = 9;
constexpr std::size_t kLongestName = kHolderRecordSize - kNameAt;

}  // namespace

std::vector<std::uint8_t> EncodeHolderRecord(std::uint32_t process, const std::string& program) {
    std::vector<std::uint8_t> bytes(kHolderRecordSize, 0);
    std::copy(std::begin(kTag), std::end(kTag), bytes.begin());
    StoreLe32(bytes, kProcessAt, process);
    std::size_t length = std::min(program.size(), kLongestName);
    // Not inside a character: back to the start of the one cut.
    if (length < program.size())
        while (length > 0 && (static_cast<unsigned char>(program[length]) & 0xC0) == 0x80) --length;
    bytes[kLengthAt] = static_cast<std::uint8_t>(length);
    std::memcpy(bytes.data() + kNameAt, program.data(), length);
    return bytes;
}

std::optional<DeviceHolder> DecodeHolderRecord(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kNameAt || !std::equal(std::begin(kTag), std::end(kTag), bytes.begin())) return std::nullopt;
    const std::uint32_t process = LoadLe32(bytes, kProcessAt);
    const std::size_t length = bytes[kLengthAt];
    if (process == 0 || length > bytes.size() - kNameAt || length > kLongestName) return std::nullopt;
    DeviceHolder holder;
    holder.process = process;
    if (length > 0) holder.program = std::string(reinterpret_cast<const char*>(bytes.data() + kNameAt), length);
    return holder;
}

}  // namespace updater::win32
