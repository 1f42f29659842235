/*
 * Checks the layout of each product's firmware package: a run of bytes cut into blocks, read
 * through overlapping windows and as 64-byte reports. A profile type supplies both the package and
 * the block count expected of it, so each typed test runs once for the receiver and once for the
 * gamepad. The tests of shape apply to real and sample data alike, while the one that recomputes
 * checksums needs the sample data and skips itself otherwise. The checksum function it relies on
 * is pinned separately with sums worked out by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "emulated/block_checksum.h"
#include "tests/support/products.h"
#include "firmware/release_word.h"

namespace updater {
namespace {

template <class Profile>
class FirmwarePackageTest : public ::testing::Test {};
using Profiles = ::testing::Types<testing::ReceiverProduct, testing::GamepadProduct>;
TYPED_TEST_SUITE(FirmwarePackageTest, Profiles);

TYPED_TEST(FirmwarePackageTest, StorageHoldsTheImageAndOneReadableBlockMore) {
    const auto& package = TypeParam::Package();
    EXPECT_EQ(package.blockCount, TypeParam::kBlockCount);
    EXPECT_EQ(package.Image().size(), TypeParam::kBlockCount * kBlockSize);
    EXPECT_EQ(package.storage.size(), (TypeParam::kBlockCount + 1) * kBlockSize);
    EXPECT_EQ(package.blockChecksums.size(), TypeParam::kBlockCount);
    // The block past the image is 0xFF filler, so the last block's window still has bytes to read.
    auto tail = package.storage.subspan(package.Image().size());
    EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [](std::uint8_t b) { return b == 0xFF; }));
}

TYPED_TEST(FirmwarePackageTest, WindowsOverlapByOneBlockAndTheLastStaysInStorage) {
    const auto& package = TypeParam::Package();
    for (std::size_t b = 0; b < TypeParam::kBlockCount; ++b) {
        auto window = package.Window(b);
        ASSERT_EQ(window.size(), kWindowSize);
        EXPECT_EQ(window.data(), package.storage.data() + b * kBlockSize);
        for (std::size_t k = 0; k < 16; ++k)
            EXPECT_EQ(package.DataReport(b, k).data(), package.storage.data() + b * kBlockSize + k * 64);
    }
    // A window spans two blocks, 16 reports of 64 bytes, so with 30 blocks the last one ends at 31
    // * 512, exactly the storage size.
    auto last = package.Window(TypeParam::kBlockCount - 1);
    EXPECT_EQ(last.data() + last.size(), package.storage.data() + package.storage.size());
}

TYPED_TEST(FirmwarePackageTest, BlockFlashAddressesStartAt0x1800) {
    EXPECT_EQ(FlashAddressOfBlock(0), 0x1800u);
    // With 30 blocks of 512 bytes: 0x1800 + 0x3C00 - 1 = 0x53FF. With 51: 0x1800 + 0x6600 - 1 =
    // 0x7DFF.
    EXPECT_EQ(FlashAddressOfBlock(TypeParam::kBlockCount - 1) + kBlockSize - 1,
              TypeParam::kBlockCount == 30 ? 0x53FFu : 0x7DFFu);
}

TYPED_TEST(FirmwarePackageTest, SampleDataIsConsistentWithTheEmulatedDevice) {
    const auto& package = TypeParam::Package();
    if (!package.isSample) GTEST_SKIP() << "built with real release files";

    EXPECT_EQ(package.fileRelease, TypeParam::kBlockCount == 30 ? 0x0116u : 0x0134u);
    auto image = package.Image();

    std::set<std::uint32_t> distinct;
    for (std::size_t b = 0; b < TypeParam::kBlockCount; ++b) {
        EXPECT_EQ(package.blockChecksums[b], EmulatedBlockChecksum(image.subspan(b * kBlockSize, kBlockSize)))
            << "block " << b;
        distinct.insert(package.blockChecksums[b]);
    }
    // Blank blocks share a checksum, which is what makes stale replies dangerous.
    EXPECT_LT(distinct.size(), TypeParam::kBlockCount);
    auto lastBlock = image.subspan(image.size() - kBlockSize);
    EXPECT_TRUE(std::all_of(lastBlock.begin(), lastBlock.end(), [](std::uint8_t b) { return b == 0xFF; }));
}

TEST(BlockChecksum, IsTheWrappingSumOfLittleEndianWords) {
    std::uint8_t block[512] = {};
    block[0] = 0x01;
    block[5] = 0x02;                 // word 1 = 0x0200
    // The last word is 0xFFFFFFFF, so adding it wraps and takes one off: the sum is 0x0200.
    block[508] = 0xFF; block[509] = 0xFF; block[510] = 0xFF; block[511] = 0xFF;  // -1
    EXPECT_EQ(EmulatedBlockChecksum(block), 0x00000001u + 0x0200u - 1u);
    std::uint8_t blank[512];
    std::fill(std::begin(blank), std::end(blank), 0xFF);
    // 128 words of 0xFFFFFFFF add up to -128 modulo 2^32.
    EXPECT_EQ(EmulatedBlockChecksum(blank), 0xFFFFFF80u);
}

}  // namespace
}  // namespace updater
