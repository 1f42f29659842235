// The emulated device kept between runs: what a file holds comes back as the
// device left it, and a file that is no state of this product is refused
// whole, never taken in part.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "bootentry/bootloader_entry.h"
#include "emulated/emulated_state.h"
#include "tests/support/app_mode_rig.h"
#include "tests/support/update_rig.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

using testing::DeviceConfigFor;
using testing::FakeClock;
using testing::GamepadProduct;
using testing::ReceiverProduct;
using testing::UpdateRig;

// Names the product a state must belong to: its name, its number of flash pages, and whether it
// has an application mode. Saving, loading, parsing and restoring all take it, so a state of one
// product can't pass for another's.
template <class Product>
EmulatedStateOwner OwnerOf() {
    return {std::string(Product::kProfile.name), Product::kBlockCount, Product::kProfile.switchesApplicationMode};
}

// One release below the package's, so a device restored after a completed update reports a
// different release from a fresh one. A restore that did nothing would show.
template <class Product>
EmulatedDeviceConfig FreshConfig() {
    return DeviceConfigFor<Product>(Product::Package().fileRelease - 1);
}

// A device made fresh for this run, then given the saved state.
template <class Product>
std::shared_ptr<EmulatedDevice> Restored(FakeClock& clock, const EmulatedState& state) {
    // The state is laid over the fresh configuration before the device is built, because the
    // device takes its flash, release and mode from its configuration at construction.
    auto config = FreshConfig<Product>();
    RestoreEmulatedState(config, state, OwnerOf<Product>());
    return std::make_shared<EmulatedDevice>(clock, std::move(config));
}

class EmulatedStateFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests apart that run at the same time, so none
        // sees or deletes another's files.
        m_dir = fs::temp_directory_path() / ("emulated_state_test_" + std::to_string(getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // A file that can't be opened reads as an empty string, so comparing with the expected text
    // also catches a missing file.
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The temporary stream is closed at the end of the statement, so the text is in the file when
    // this returns.
    static void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    fs::path m_dir;
};

// A run cut short by a pulled cable: the file keeps the half-written flash,
// and the device made from it is in its bootloader, reporting what it did.
TEST_F(EmulatedStateFileTest, AnInterruptedUpdateComesBackInTheBootloaderWithItsFlash) {
    EmulatedFaults faults;
    faults.unplugBeforeWrite = {300};
    UpdateRig<ReceiverProduct> rig(ReceiverProduct::Package().fileRelease - 1, faults);
    ASSERT_EQ(rig.Update().Result(), UpdateResult::kFailed);
    const EmulatedState left = rig.device->State();
    EXPECT_FALSE(left.finished);
    EXPECT_FALSE(left.applicationMode);

    const fs::path file = m_dir / "receiver.state";
    ASSERT_EQ(SaveEmulatedState(file, OwnerOf<ReceiverProduct>(), left), "");
    EXPECT_FALSE(fs::exists(m_dir / "receiver.state.tmp"));
    const auto loaded = LoadEmulatedState(file, OwnerOf<ReceiverProduct>());
    ASSERT_EQ(loaded.problem, "");
    ASSERT_TRUE(loaded.state);
    EXPECT_EQ(*loaded.state, left);

    FakeClock clock;
    const auto device = Restored<ReceiverProduct>(clock, *loaded.state);
    EXPECT_TRUE(device->Present());
    EXPECT_FALSE(device->InApplicationMode());
    EXPECT_EQ(device->FlashImage(), rig.device->FlashImage());
    EXPECT_EQ(device->Release(), rig.device->Release());
    EXPECT_EQ(device->State(), left);
}

// A device that took the finish starts its firmware: the receiver in
// application mode, the gamepad out of the updater's sight. Entering the
// bootloader again starts a new update, which has not finished.
TEST_F(EmulatedStateFileTest, AFinishedDeviceStartsItsFirmware) {
    UpdateRig<ReceiverProduct> receiver(0x0100);
    ASSERT_EQ(receiver.Update().Result(), UpdateResult::kVerified);
    const EmulatedState updated = receiver.device->State();
    EXPECT_TRUE(updated.finished);
    EXPECT_EQ(updated.release, ReceiverProduct::Package().fileRelease);

    testing::AppModeRig app({}, [&] {
        auto config = FreshConfig<ReceiverProduct>();
        RestoreEmulatedState(config, updated, OwnerOf<ReceiverProduct>());
        return config;
    }());
    EXPECT_TRUE(app.device->InApplicationMode());
    EXPECT_TRUE(app.device->Present());
    EXPECT_EQ(app.device->State(), (EmulatedState{updated.flash, updated.release, true, true}));
    ASSERT_TRUE(app.FindApp());
    app.Enter();
    EXPECT_FALSE(app.device->State().finished);
    EXPECT_FALSE(app.device->State().applicationMode);

    UpdateRig<GamepadProduct> gamepad(0x0100);
    ASSERT_EQ(gamepad.Update().Result(), UpdateResult::kVerified);
    FakeClock clock;
    const auto absent = Restored<GamepadProduct>(clock, gamepad.device->State());
    EXPECT_FALSE(absent->Present());
    EXPECT_EQ(absent->State(), gamepad.device->State()) << "kept as it is while nobody sees it";
}

TEST_F(EmulatedStateFileTest, AMissingFileIsAFreshDevice) {
    const auto loaded = LoadEmulatedState(m_dir / "none.state", OwnerOf<GamepadProduct>());
    EXPECT_FALSE(loaded.state);
    EXPECT_EQ(loaded.problem, "");
}

// Anything but this product's state of this format is refused with a reason.
TEST_F(EmulatedStateFileTest, WhatIsNoStateOfThisProductIsRefusedWithAReason) {
    FakeClock clock;
    const EmulatedDevice fresh(clock, FreshConfig<GamepadProduct>());
    // Each broken text below differs from this valid one in a single respect, so its refusal can
    // be put down to that.
    const nlohmann::json good = nlohmann::json::parse(EmulatedStateText(OwnerOf<GamepadProduct>(), fresh.State()));
    // Works on a copy, so changes don't add up from case to case.
    auto with = [&](const char* key, nlohmann::json value) {
        auto json = good;
        json[key] = std::move(value);
        return json.dump();
    };
    auto without = [&](const char* key) {
        auto json = good;
        json.erase(key);
        return json.dump();
    };
    auto pages = good["flash"];
    auto shortPages = pages;
    shortPages.erase(shortPages.end() - 1);
    auto oddPage = pages;
    // One digit short. Pages count from 0, so the reason must name page 3.
    oddPage[3] = oddPage[3].get<std::string>().substr(1);
    auto badDigit = pages;
    // Keeps the page's length, so only the check of the digits can refuse it.
    badDigit[7] = "zz" + badDigit[7].get<std::string>().substr(2);
    // The gamepad's own flash under the receiver's name: the page count fits, and the product is
    // what is wrong.
    const auto receiverState = nlohmann::json::parse(EmulatedStateText(OwnerOf<ReceiverProduct>(), fresh.State()));

    // Releases are hex text within 16 bits: 0x10000 is one past 0xFFFF, and 277, which is 0x0115
    // in decimal, is refused rather than converted.
    const struct {
        const char* name;
        std::string text;
        const char* problem;  // a part of the reason
    } cases[] = {
        {"empty", "", "no JSON"},
        {"cut short", good.dump().substr(0, 200), "no JSON"},
        {"an array", "[1, 2]", "not an emulated device's state"},
        {"another format", with("format", "history"), "not an emulated device's state"},
        {"no format", without("format"), "not an emulated device's state"},
        {"a later version", with("version", 2), "another format version"},
        {"a version as text", with("version", "1"), "another format version"},
        {"the other product's", receiverState.dump(), "the state of a receiver, not of a gamepad"},
        {"no product", without("product"), "the state of no product"},
        {"a mode the gamepad has not", with("mode", "application"), "mode 'application'"},
        {"an unknown mode", with("mode", "sleeping"), "mode 'sleeping'"},
        {"finished as text", with("finished", "no"), "'finished'"},
        {"no release", without("release"), "'release'"},
        {"a release past 16 bits", with("release", "0x10000"), "'release'"},
        {"a decimal release", with("release", "277"), "'release'"},
        {"a page missing", with("flash", shortPages), "51 pages"},
        {"flash as text", with("flash", "ff"), "51 pages"},
        {"a page cut short", with("flash", oddPage), "page 3"},
        {"a page not hex", with("flash", badDigit), "page 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared anew for each case, so a reason left from the one before can't satisfy the
        // search.
        std::string problem;
        EXPECT_FALSE(ParseEmulatedState(c.text, OwnerOf<GamepadProduct>(), problem));
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
    std::string problem;
    // Without this, a parser that refused everything would pass all the cases above.
    ASSERT_TRUE(ParseEmulatedState(good.dump(), OwnerOf<GamepadProduct>(), problem)) << problem;
}

TEST_F(EmulatedStateFileTest, AFileThatCannotBeReadOrWrittenSaysWhy) {
    FakeClock clock;
    const EmulatedDevice fresh(clock, FreshConfig<ReceiverProduct>());
    const auto folder = LoadEmulatedState(m_dir, OwnerOf<ReceiverProduct>());
    EXPECT_FALSE(folder.state);
    EXPECT_EQ(folder.problem, "not a regular file");

    // The old state stays whole when the new one cannot be put in its place.
    const fs::path file = m_dir / "kept.state";
    Write(file, "old");
    fs::create_directory(ProcessTemporaryPath(file));
    EXPECT_EQ(SaveEmulatedState(file, OwnerOf<ReceiverProduct>(), fresh.State()),
              "'" + ProcessTemporaryPath(file).string() + "' could not be created: Is a directory");
    EXPECT_EQ(Read(file), "old");
    const std::string missing = SaveEmulatedState(m_dir / "no such folder" / "x.state", OwnerOf<ReceiverProduct>(), fresh.State());
    EXPECT_NE(missing.find("could not be created: No such file or directory"), std::string::npos) << missing;
}

}  // namespace
}  // namespace updater
