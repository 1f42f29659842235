// Makes the deterministic sample release data for every product of the
// registry: the image, its checksum table (the emulated device's checksum)
// and the file release.
//
//   make_sample_firmware OUTPUT_DIR
//
// Writes receiver.bin, receiver.sums, receiver.release and the same three
// files for each other product. The output never changes between runs.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/hex_text.h"
#include "common/little_endian.h"
#include "emulated/block_checksum.h"
#include "firmware/device_profile.h"
#include "firmware/firmware_package.h"

namespace {

using updater::kBlockSize;

// A "REL:" record with the release word big-endian at image offset 0x100.
// Nothing reads it any more (the emulated device is told its releases); it
// stays so that the sample images, and the wire traces made with them, do
// not change.
constexpr std::size_t kReleaseRecordOffset = 0x100;
constexpr std::uint8_t kReleaseRecordTag[4] = {'R', 'E', 'L', ':'};
constexpr std::size_t kReleaseWordOffset = kReleaseRecordOffset + 4;

// The sample's own values; the product's facts come from its profile.
struct SampleValues {
    std::string_view product;
    std::uint32_t release;
    std::uint32_t seed;
    std::size_t codeBlocks;  // blocks 0 .. codeBlocks-1 hold code, the last half filled
};

// Receiver: code in blocks 0-25, blank 26, 27 and 29, settings in the
// held-back block 28. Gamepad: code in 0-45, blank 46-50.
constexpr SampleValues kSamples[] = {
    {"receiver", 0x0116, 0x7342u, 26},
    {"gamepad", 0x0134, 0x0A17u, 46},
};

struct SampleDefinition {
    const updater::DeviceProfile& profile;
    const SampleValues& values;
};

// Thumb-like halfwords: a few frequent opcode patterns with varying operands.
class CodeBytes {
public:
    explicit CodeBytes(std::uint32_t seed) : m_state(seed) {}
    std::uint16_t NextHalfword() {
        static constexpr std::uint16_t kPatterns[] = {0x4600, 0x6800, 0x6000, 0x2000, 0xB500,
                                                      0xBD00, 0xF000, 0xD000, 0x4700, 0x3000};
        std::uint32_t r = Next();
        return static_cast<std::uint16_t>(kPatterns[r % 10] | ((r >> 8) & 0x00FF));
    }

private:
    std::uint32_t Next() {  // xorshift32
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    std::uint32_t m_state;
};

std::vector<std::uint8_t> MakeImage(const SampleDefinition& sample) {
    std::vector<std::uint8_t> image(sample.profile.blockCount * kBlockSize, 0xFF);
    CodeBytes code(sample.values.seed);
    const std::size_t codeEnd = sample.values.codeBlocks * kBlockSize - kBlockSize / 2;
    for (std::size_t offset = 0; offset < codeEnd; offset += 2) {
        std::uint16_t h = code.NextHalfword();
        image[offset] = static_cast<std::uint8_t>(h);
        image[offset + 1] = static_cast<std::uint8_t>(h >> 8);
    }
    // A vector table: initial stack pointer, then handlers inside the image.
    updater::StoreLe32(image, 0, 0x20002000);
    for (std::size_t v = 1; v < 48; ++v)
        updater::StoreLe32(image, v * 4, 0x1800 + 0x200 + static_cast<std::uint32_t>(v) * 0x40 + 1);
    for (std::size_t i = 0; i < 4; ++i) image[kReleaseRecordOffset + i] = kReleaseRecordTag[i];
    image[kReleaseWordOffset] = static_cast<std::uint8_t>(sample.values.release >> 8);
    image[kReleaseWordOffset + 1] = static_cast<std::uint8_t>(sample.values.release);
    // Settings in the held-back block, which the update programs last.
    if (sample.profile.heldBackBlock != updater::kNoHeldBackBlock) {
        std::size_t base = static_cast<std::size_t>(sample.profile.heldBackBlock) * kBlockSize;
        for (std::size_t i = 0; i < 64; ++i) image[base + i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return image;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool WriteSample(const std::string& dir, const SampleDefinition& sample) {
    auto image = MakeImage(sample);
    std::string sums;
    for (std::size_t b = 0; b < sample.profile.blockCount; ++b) {
        const std::uint32_t sum = updater::EmulatedBlockChecksum(
            std::span<const std::uint8_t>(image).subspan(b * kBlockSize, kBlockSize));
        sums += updater::Hex32(sum) + "\n";
    }
    const std::string release = updater::Hex16(sample.values.release) + "\n";
    std::string base = dir + "/" + std::string(sample.profile.name);
    return WriteFile(base + ".bin", std::string(image.begin(), image.end())) &&
           WriteFile(base + ".sums", sums) && WriteFile(base + ".release", release);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    for (const updater::DeviceProfile* profile : updater::kProducts) {
        const SampleValues* values = nullptr;
        for (const SampleValues& candidate : kSamples)
            if (candidate.product == profile->name) values = &candidate;
        const std::string name(profile->name);
        if (!values) {
            std::fprintf(stderr, "no sample values for the %s: add its row to kSamples\n", name.c_str());
            return 1;
        }
        if (!WriteSample(argv[1], {*profile, *values})) {
            std::fprintf(stderr, "cannot write the %s sample into %s\n", name.c_str(), argv[1]);
            return 1;
        }
    }
    return 0;
}
