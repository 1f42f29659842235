// The Win32 dialog's names for the logic's controls and menu items.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "app/dialog_layout.h"
#include "platform/win32_dialog/dialog_ids.h"

namespace updater::win32 {
namespace {

constexpr int kStaticId = -1;  // IDC_STATIC

// A control the code addresses by a shared ID would be set through another.
TEST(Win32DialogIds, EveryNamedControlHasAnIdOfItsOwn) {
    std::set<int> seen;
    const auto check = [&](const auto& controls) {
        for (const ControlTemplate& control : controls) {
            SCOPED_TRACE(std::string("control \"") + control.text + "\"");
            const int id = ControlId(control.control);
            if (control.control == DialogControl::kUnnamed) {
                EXPECT_EQ(id, kStaticId);
                continue;
            }
            EXPECT_NE(id, kStaticId);
            EXPECT_TRUE(seen.insert(id).second) << "ID " << id << " is taken twice";
        }
    };
    check(kUpdateDialogControls);
    check(kAboutDialogControls);
}

TEST(Win32DialogIds, EveryFieldIsAnEditControlOfTheUpdateDialog) {
    for (DialogField field : {DialogField::kDevice, DialogField::kDeviceVersion, DialogField::kFileVersion}) {
        SCOPED_TRACE(static_cast<int>(field));
        int found = 0;
        for (const ControlTemplate& control : kUpdateDialogControls) {
            if (control.control != ControlOf(field)) continue;
            ++found;
            EXPECT_EQ(control.kind, ControlKind::kEdit);
        }
        EXPECT_EQ(found, 1);
    }
}

// WM_SYSCOMMAND's wParam: the system uses its low four bits, and its own
// commands (0xF000 on) must go to the default handling.
TEST(Win32DialogIds, SystemCommandsMapToTheDialogsOwnItemsOnly) {
    const struct {
        std::uintptr_t wParam;
        std::optional<MenuCommand> command;
    } cases[] = {
        {0x0010, MenuCommand::kAbout},
        {0x0013, MenuCommand::kAbout},
        {0xF060, std::nullopt},  // SC_CLOSE
        {0xF020, std::nullopt},  // SC_MINIMIZE
        {0x0020, std::nullopt},
        {0x0000, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(MenuCommandOf(c.wParam), c.command) << std::hex << c.wParam;
}

}  // namespace
}  // namespace updater::win32
