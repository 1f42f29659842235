// The products' facts as the programs see them, written out: a wrong value
// in firmware/products.json (or a field lost on the way to the C++ profile)
// fails here rather than on a device.
#include <gtest/gtest.h>

#include <string>

#include "firmware/device_profile.h"

namespace updater {
namespace {

TEST(ProductRegistryTest, EachProfileCarriesItsProductsFacts) {
    const struct {
        const DeviceProfile& profile;
        const char* name;
        const char* caption;
        const char* deviceText;
        unsigned identityByte;
        std::size_t blockCount;
        int heldBackBlock;
        bool switchesApplicationMode;
        bool raisesTimerResolution;
        int progressRange;
        const char* programDescription;
    } cases[] = {
        {kReceiverProfile, "receiver", "7342 Dongle Updater", "7342 Dongle Updater", 0xBD, 30, 28, true, true, 31,
         "Updates the firmware of the wireless receiver (dongle) over USB."},
        {kGamepadProfile, "gamepad", "Mirovan J7 Updater", "Mirovan J7 ", 0xC2, 51, -1, false, false, 52,
         "Updates the firmware of the gamepad over USB."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.profile.name, c.name);
        EXPECT_EQ(c.profile.caption, c.caption);
        EXPECT_EQ(std::string(c.profile.deviceText), c.deviceText);  // the gamepad's trailing space too
        EXPECT_EQ(c.profile.identityByte, c.identityByte);
        EXPECT_EQ(c.profile.blockCount, c.blockCount);
        EXPECT_EQ(c.profile.heldBackBlock, c.heldBackBlock);
        EXPECT_EQ(c.profile.switchesApplicationMode, c.switchesApplicationMode);
        EXPECT_EQ(c.profile.raisesTimerResolution, c.raisesTimerResolution);
        EXPECT_EQ(c.profile.ProgressRange(), c.progressRange);
        EXPECT_EQ(c.profile.programDescription, c.programDescription);
    }
}

TEST(ProductRegistryTest, FindsAProductByItsBootloadersIdentityByte) {
    const struct {
        std::uint8_t identityByte;
        const char* product;  // null: none of ours
    } cases[] = {{0xBD, "receiver"}, {0xC2, "gamepad"}, {0x00, nullptr}, {0xBE, nullptr}, {0xFF, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identityByte);
        const DeviceProfile* found = FindProductByIdentity(c.identityByte);
        if (!c.product) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->name, c.product);
    }
}

}  // namespace
}  // namespace updater
