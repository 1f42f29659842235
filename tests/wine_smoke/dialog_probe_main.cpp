// Checks a dialog program as a user meets it, from outside its process:
//   dialog_probe resources receiver|gamepad EXE
//     the resources compiled into EXE against the dialog's layout table
//   dialog_probe window receiver|gamepad EXE SCREENSHOT_PREFIX
//     starts EXE, checks its window and controls while no device of ours is
//     present, opens its system menu and the About box, leaves screenshots
//     at SCREENSHOT_PREFIX*.png, then closes the window with WM_CLOSE and
//     waits for the process to end.
//   dialog_probe update gamepad DEMO_EXE TRACE_FILE SCREENSHOT_PREFIX
//     starts DEMO_EXE (the dialog on an emulated gamepad, tracing it to
//     TRACE_FILE), waits for Update, focuses it and presses Enter: the
//     update runs and its success box opens. Then WM_CLOSE to the dialog,
//     as another program would send it: the box closes, the finish command
//     goes out and the process ends within a bound.
//   dialog_probe closes gamepad DEMO_EXE TRACE_PREFIX
//     starts DEMO_EXE slowed, with Enter on its first focus once Update is
//     enabled, three times: WM_CLOSE during the update (the window stays,
//     answers and paints, then ends after the finish); WM_QUERYENDSESSION
//     (refused while flashing) and WM_ENDSESSION during the update (it ends
//     after the finish); and Enter once Update is disabled again (nothing).
//   dialog_probe in-use gamepad DEMO_EXE TRACE_FILE HELD_FILE SCREENSHOT_PREFIX
//     starts DEMO_EXE with its gamepad held by another program (HELD_FILE
//     plays its lock): the Device field says so, to a screen reader too,
//     Update stays disabled and nothing is sent; once HELD_FILE is removed
//     the gamepad is taken and Update enabled; then WM_CLOSE.
//   dialog_probe several gamepad DEMO_EXE TRACE_FILE SCREENSHOT_PREFIX
//     starts DEMO_EXE with three emulated gamepads: the list shows them,
//     each line whole and the list named; Enter on Update updates all
//     three, one after another, and the result box names each one. Then
//     again, with the second device's line chosen by the arrow keys: Enter
//     in the list updates that one alone.
#include <windows.h>
#include <commctrl.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <oleacc.h>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/dialog_layout.h"
#include "app/dialog_resources.h"
#include "firmware/device_profile.h"
#include "firmware/packaged_firmware.h"
#include "firmware/release_word.h"
#include "platform/win32_dialog/dialog_ids.h"
#include "platform/win32_dialog/resource_ids.h"
#include "tests/wine_smoke/checks.h"
#include "tests/wine_smoke/dialog_template.h"
#include "tests/wine_smoke/msaa_reader.h"
#include "tests/wine_smoke/png_file.h"
#include "tests/wine_smoke/text_fit.h"
#include "tests/wine_smoke/window_text.h"
#include "update/update_messages.h"

namespace {

using namespace updater;

constexpr DWORD kStartBoundMs = 60000;  // a fresh Wine prefix, or 32-bit Wine under QEMU, starts slowly
constexpr DWORD kCloseBoundMs = 3000;   // the monitor ends at once on a close
constexpr DWORD kMonitorSearchMs = 1300;  // past the monitor's first search
// A close while the success box is open waits for the finish command only.
constexpr DWORD kCloseWithBoxBoundMs = 5000;
constexpr DWORD kFoundBoundMs = 10000;   // the monitor searches once a second
constexpr DWORD kUpdateBoundMs = 60000;  // a whole update of the emulated device

struct Program {
    std::string caption;
    std::string packagedRelease;  // File Version
};

Program ProgramOf(const DeviceProfile& profile, const FirmwarePackage& package) {
    return {std::string(profile.caption), FormatRelease(package.fileRelease)};
}

bool CheckEqualAt(const std::string& where, const std::string& actual, const std::string& expected, int line) {
    return smoke::RecordEqual(actual, expected, where.c_str(), __FILE__, line);
}
bool CheckEqualAt(const std::string& where, long long actual, long long expected, int line) {
    return smoke::RecordEqual(actual, expected, where.c_str(), __FILE__, line);
}
#define CHECK_EQ_AT(where, actual, expected) CheckEqualAt((where), (actual), (expected), __LINE__)

// ---- resources ------------------------------------------------------------

std::span<const std::uint8_t> Resource(HMODULE module, LPCSTR type, int id) {
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module, found);
    auto* data = static_cast<const std::uint8_t*>(LockResource(loaded));
    return {data, data ? SizeofResource(module, found) : 0};
}

// Window class names are compared without regard to case, as Windows does
// (the resource compiler writes custom ones in capitals).
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void CheckControl(const std::string& where, const smoke::TemplateControl& actual, const ControlTemplate& expected) {
    CHECK_EQ_AT(where + " x", actual.x, expected.x);
    CHECK_EQ_AT(where + " y", actual.y, expected.y);
    CHECK_EQ_AT(where + " width", actual.width, expected.width);
    CHECK_EQ_AT(where + " height", actual.height, expected.height);
    const auto has = [&](DWORD bits) { return (actual.style & bits) == bits; };
    CHECK_EQ_AT(where + " disabled", has(WS_DISABLED), (expected.style & kStyleDisabled) != 0);
    switch (expected.kind) {
    case ControlKind::kPushButton:
        CHECK_EQ_AT(where + " class", Lower(actual.className), "button");
        CHECK_EQ_AT(where + " button style", actual.style & 0xF,
                    (expected.style & kStyleDefaultButton) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        break;
    case ControlKind::kGroupBox:
        CHECK_EQ_AT(where + " class", Lower(actual.className), "button");
        CHECK_EQ_AT(where + " button style", actual.style & 0xF, BS_GROUPBOX);
        break;
    case ControlKind::kStatic:
        CHECK_EQ_AT(where + " class", Lower(actual.className), "static");
        CHECK_EQ_AT(where + " static style", actual.style & SS_TYPEMASK, SS_LEFT);
        break;
    case ControlKind::kEdit:
        CHECK_EQ_AT(where + " class", Lower(actual.className), "edit");
        CHECK_EQ_AT(where + " read-only", has(ES_READONLY), (expected.style & kStyleReadOnly) != 0);
        CHECK_EQ_AT(where + " auto horizontal scroll", has(ES_AUTOHSCROLL), (expected.style & kStyleAutoHScroll) != 0);
        CHECK_EQ_AT(where + " alignment", actual.style & (ES_CENTER | ES_RIGHT),
                    (expected.style & kStyleCentered) ? ES_CENTER : ES_LEFT);
        break;
    case ControlKind::kProgress:
        CHECK_EQ_AT(where + " class", Lower(actual.className), PROGRESS_CLASSA);
        CHECK_EQ_AT(where + " smooth", has(PBS_SMOOTH), (expected.style & kStyleSmooth) != 0);
        break;
    case ControlKind::kIcon:
        CHECK_EQ_AT(where + " class", Lower(actual.className), "static");
        CHECK_EQ_AT(where + " static style", actual.style & SS_TYPEMASK, SS_ICON);
        CHECK_EQ_AT(where + " icon", actual.textOrdinal, IDR_MAINFRAME);
        return;  // its ID is no control's
    case ControlKind::kList:
        break;  // made at run time, in no template
    }
    CHECK_EQ_AT(where + " id", actual.id, win32::ControlId(expected.control));
    // A progress bar draws no text: its text is its accessible name, the
    // caption of the group around it.
    if (expected.kind == ControlKind::kProgress) return;
    if (expected.text[0] != '\0' || expected.kind != ControlKind::kStatic)
        CHECK_EQ_AT(where + " text", actual.text, expected.text);
}

bool Encloses(const ControlTemplate& outer, const ControlTemplate& inner) {
    return outer.x <= inner.x && outer.y <= inner.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// The layout table's control in the compiled template, wherever it stands
// there: the same ID, text and place (a progress bar's text is its group's
// caption, a label filled in at run time has any), an icon by its image.
template <std::size_t N>
std::optional<std::size_t> FindInTemplate(const smoke::DialogTemplateEx& dialog, const ControlTemplate& wanted,
                                          const std::array<ControlTemplate, N>& table) {
    std::string text = wanted.text;
    if (wanted.kind == ControlKind::kProgress)
        for (const ControlTemplate& group : table)
            if (group.kind == ControlKind::kGroupBox && Encloses(group, wanted)) text = group.text;
    for (std::size_t i = 0; i < dialog.controls.size(); ++i) {
        const smoke::TemplateControl& control = dialog.controls[i];
        if (wanted.kind == ControlKind::kIcon ? control.textOrdinal == IDR_MAINFRAME
                                              : control.id == win32::ControlId(wanted.control) &&
                                                    (control.text == text || (text.empty() && wanted.kind == ControlKind::kStatic)) &&
                                                    control.x == wanted.x && control.y == wanted.y)
            return i;
    }
    return std::nullopt;
}

// Controls in reading order: the Tab order is the template's, and a screen
// reader names a field after the label just before it.
void CheckReadingOrder(const std::string& where, const smoke::DialogTemplateEx& dialog) {
    const smoke::TemplateControl* previousStop = nullptr;
    for (std::size_t i = 0; i < dialog.controls.size(); ++i) {
        const smoke::TemplateControl& control = dialog.controls[i];
        if (Lower(control.className) == "edit") {
            const smoke::TemplateControl* label = i > 0 ? &dialog.controls[i - 1] : nullptr;
            const bool labelled = label && Lower(label->className) == "static" && !label->text.empty() &&
                                  label->x + label->width <= control.x && label->y < control.y + control.height &&
                                  control.y < label->y + label->height;
            CHECK_EQ_AT(where + ": the label left of field " + std::to_string(control.id) + " comes just before it",
                        labelled, true);
        }
        if ((control.style & WS_TABSTOP) == 0) continue;
        if (previousStop)
            CHECK_EQ_AT(where + ": Tab stop " + std::to_string(control.id) + " is below the one before it",
                        control.y >= previousStop->y + previousStop->height, true);
        previousStop = &control;
    }
}

template <std::size_t N>
std::optional<smoke::DialogTemplateEx> CheckDialog(HMODULE module, int id, const char* name, const std::string& caption, const DialogTemplate& layout,
                 const std::array<ControlTemplate, N>& controls) {
    auto data = Resource(module, MAKEINTRESOURCEA(5) /* RT_DIALOG */, id);
    auto dialog = smoke::ParseDialogTemplateEx(data.data(), data.size());
    if (!SMOKE_CHECK(dialog.has_value())) return dialog;
    const std::string where = name;
    CHECK_EQ_AT(where + " caption", dialog->caption, caption);
    CHECK_EQ_AT(where + " width", dialog->width, layout.width);
    CHECK_EQ_AT(where + " height", dialog->height, layout.height);
    CHECK_EQ_AT(where + " font", dialog->fontFace, layout.fontFace);
    CHECK_EQ_AT(where + " font size", dialog->fontPoints, layout.fontPoints);
    for (DWORD bits : {DWORD{DS_SETFONT}, DWORD{DS_MODALFRAME}, DWORD{WS_POPUP}, DWORD{WS_CAPTION}, DWORD{WS_SYSMENU}})
        CHECK_EQ_AT(where + " style bit " + std::to_string(bits), (dialog->style & bits) == bits, true);
    CHECK_EQ_AT(where + " resizable", (dialog->style & (WS_THICKFRAME | WS_MAXIMIZEBOX)) != 0, false);
    if (!SMOKE_CHECK(dialog->controls.size() == N)) return dialog;
    for (std::size_t i = 0; i < N; ++i) {
        const auto found = FindInTemplate(*dialog, controls[i], controls);
        if (CHECK_EQ_AT(where + " control " + std::to_string(i) + " present", found.has_value(), true))
            CheckControl(where + " control " + std::to_string(i), dialog->controls[*found], controls[i]);
    }
    CheckReadingOrder(where, *dialog);
    return dialog;
}

std::string VersionString(const std::vector<char>& info, const char* name) {
    char* value = nullptr;
    UINT length = 0;
    std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) || value == nullptr)
        return "(none)";
    return value;
}

// The version resource: the build's version, in numbers and as text.
void CheckVersionResource(const std::string& exe, const std::string& description) {
    std::vector<char> info(GetFileVersionInfoSizeA(exe.c_str(), nullptr));
    if (!SMOKE_CHECK(!info.empty() && GetFileVersionInfoA(exe.c_str(), 0, static_cast<DWORD>(info.size()), info.data())))
        return;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (SMOKE_CHECK(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && fixed)) {
        CHECK_EQ_AT("file version", (long long)fixed->dwFileVersionMS << 32 | fixed->dwFileVersionLS,
                    UPDATER_WIN32_VERSION_BITS);
        CHECK_EQ_AT("product version", (long long)fixed->dwProductVersionMS << 32 | fixed->dwProductVersionLS,
                    UPDATER_WIN32_VERSION_BITS);
    }
    CHECK_EQ_AT("FileDescription", VersionString(info, "FileDescription"), description);
    CHECK_EQ_AT("ProductName", VersionString(info, "ProductName"), description);
    CHECK_EQ_AT("FileVersion", VersionString(info, "FileVersion"), UPDATER_WIN32_VERSION);
    CHECK_EQ_AT("ProductVersion", VersionString(info, "ProductVersion"), UPDATER_VERSION);
}

void CheckResources(const Program& program, const std::string& exe) {
    HMODULE module = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!SMOKE_CHECK(module != nullptr)) return;

    auto main = CheckDialog(module, IDD_UPDATEFIRMWARE_DIALOG, "main dialog", program.caption,
                            kUpdateDialogTemplate, kUpdateDialogControls);
    if (main) {
        CHECK_EQ_AT("main dialog visible", (main->style & WS_VISIBLE) != 0, true);
        CHECK_EQ_AT("main dialog minimize box", (main->style & WS_MINIMIZEBOX) != 0, true);
    }
    auto about =
        CheckDialog(module, IDD_ABOUTBOX, "About box", kAboutCaption, kAboutDialogTemplate, kAboutDialogControls);
    if (about && about->controls.size() > 1)
        CHECK_EQ_AT("About text names the updater", about->controls[1].text.rfind(program.caption, 0), 0);

    char text[64] = "";
    LoadStringA(module, IDS_ABOUTBOX, text, sizeof text);
    CHECK_EQ_AT("string IDS_ABOUTBOX", std::string(text), kAboutMenuText);

    // The icon group: a 32 and a 16 pixel image.
    auto icons = Resource(module, MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */, IDR_MAINFRAME);
    std::string sizes;
    if (icons.size() >= 6)
        for (std::size_t i = 0, n = icons[4]; i < n && 6 + i * 14 < icons.size(); ++i)
            sizes += std::to_string(icons[6 + i * 14]) + " ";
    CHECK_EQ_AT("icon IDR_MAINFRAME sizes", sizes, "32 16 ");

    auto manifestData = Resource(module, MAKEINTRESOURCEA(24) /* RT_MANIFEST */, 1);
    const std::string manifest(manifestData.begin(), manifestData.end());
    for (const char* part : {"level=\"asInvoker\"", "uiAccess=\"false\"", ">true/pm</dpiAware>",
                             ">PerMonitorV2, PerMonitor</dpiAwareness>",
                             "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""})
        CHECK_EQ_AT(std::string("manifest has ") + part, manifest.find(part) != std::string::npos, true);
    FreeLibrary(module);

    CheckVersionResource(exe, program.caption);
}

// ---- the running program --------------------------------------------------

using smoke::ClassOf;
using smoke::WindowText;

struct WindowSearch {
    DWORD process;
    const std::string* caption;
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->process || !IsWindowVisible(window)) return TRUE;
    char text[256] = "";
    GetWindowTextA(window, text, sizeof text);
    if (*search->caption != text) return TRUE;
    search->found = window;
    return FALSE;
}

// A visible top-level window of `process` with this caption, waited for.
HWND WaitForWindow(DWORD process, const std::string& caption, DWORD boundMs) {
    WindowSearch search{process, &caption, nullptr};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (std::chrono::steady_clock::now() < deadline) {
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        Sleep(50);
    }
    return nullptr;
}

bool WaitUntilGone(HWND window, DWORD boundMs) {
    for (DWORD waited = 0; waited < boundMs; waited += 20) {
        if (!IsWindow(window) || !IsWindowVisible(window)) return true;
        Sleep(20);
    }
    return false;
}

int SystemDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// What the screen shows in `area`.
bool Screenshot(RECT area, const std::string& path) {
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    GdiFlush();
    const auto* first = static_cast<const std::uint8_t*>(bits);
    std::vector<std::uint8_t> pixels(first, first + static_cast<std::size_t>(width) * height * 4);
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return smoke::WritePng(path, width, height, pixels);
}

bool Screenshot(HWND window, const std::string& path) {
    RECT area;
    GetWindowRect(window, &area);
    return Screenshot(area, path);
}

// A visible popup menu window of `process`, waited for.
HWND WaitForMenu(DWORD process, DWORD boundMs) {
    for (DWORD waited = 0; waited < boundMs; waited += 50) {
        for (HWND menu = FindWindowExA(nullptr, nullptr, "#32768", nullptr); menu;
             menu = FindWindowExA(nullptr, menu, "#32768", nullptr)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(menu, &owner);
            if (owner == process && IsWindowVisible(menu)) return menu;
        }
        Sleep(50);
    }
    return nullptr;
}

void CheckIdleFields(HWND dialog, const Program& program, const std::string& when) {
    CHECK_EQ_AT(when + ": Device field", WindowText(GetDlgItem(dialog, IDC_EDIT_DEVICE)), "");
    CHECK_EQ_AT(when + ": Device Version field", WindowText(GetDlgItem(dialog, IDC_EDIT_DEVICE_VERSION)), "");
    CHECK_EQ_AT(when + ": File Version field", WindowText(GetDlgItem(dialog, IDC_EDIT_FILE_VERSION)),
                program.packagedRelease);
    CHECK_EQ_AT(when + ": Update enabled", IsWindowEnabled(GetDlgItem(dialog, IDC_BUTTON_UPDATE)) != FALSE, false);
}

// Wine cannot read the menus of another process, so the system menu is
// opened as a user would with Alt+Space and photographed with its About
// item; the item's command is then checked through the About box.
void ShowSystemMenu(HWND dialog, DWORD process, const std::string& shot) {
    PostMessageA(dialog, WM_SYSCOMMAND, SC_KEYMENU, ' ');
    HWND menu = WaitForMenu(process, 3000);
    if (!SMOKE_CHECK(menu != nullptr)) return;
    Sleep(300);  // painted
    RECT dialogArea, menuArea, both;
    GetWindowRect(dialog, &dialogArea);
    GetWindowRect(menu, &menuArea);
    UnionRect(&both, &dialogArea, &menuArea);
    SMOKE_CHECK(Screenshot(both, shot));
    PostMessageA(dialog, WM_CANCELMODE, 0, 0);  // ends the menu
    SMOKE_CHECK(WaitUntilGone(menu, 3000));
}

// ---- display scales -----------------------------------------------------------

// Every control's text shows whole in the font the dialog has at `dpi`,
// and every control lies inside the window. The font is the probe's own
// made like the dialog manager's; a label one line high shows they agree.
void CheckTextFits(HWND window, const DialogTemplate& layout, int dpi, const std::string& where) {
    HFONT font = smoke::MakeDialogFont(layout.fontFace, layout.fontPoints, dpi);
    RECT client;
    GetClientRect(window, &client);
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const std::string name = where + " control " + std::to_string(GetDlgCtrlID(child)) + " \"" + WindowText(child) + "\"";
        CHECK_EQ_AT(name + " shows its whole text", smoke::TextOverflow(child, font), "");
        RECT area;
        GetWindowRect(child, &area);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&area), 2);
        CHECK_EQ_AT(name + " inside the window",
                    area.left >= 0 && area.top >= 0 && area.right <= client.right && area.bottom <= client.bottom, true);
    }
    if (HWND line = FindWindowExA(window, nullptr, "Static", "Device:")) {
        RECT label;
        GetClientRect(line, &label);
        CHECK_EQ_AT(where + " one line's height is the font's", label.bottom, smoke::FontHeight(font));
    }
    DeleteObject(font);
}

// WM_DPICHANGED as Windows sends it on a move to a monitor of another scale:
// its rectangle in the receiving process (Wine passes the message on as it is).
// The re-layout may take seconds in an emulated guest, hence the long wait.
bool SendDpiChange(HWND window, DWORD process, UINT dpi, const RECT& suggested) {
    HANDLE target = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, process);
    if (!SMOKE_CHECK(target != nullptr)) return false;
    void* remote = VirtualAllocEx(target, nullptr, sizeof suggested, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    DWORD_PTR result = 0;
    bool sent = SMOKE_CHECK(remote != nullptr) &&
                SMOKE_CHECK(WriteProcessMemory(target, remote, &suggested, sizeof suggested, nullptr) != 0) &&
                SMOKE_CHECK(SendMessageTimeoutA(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                                                reinterpret_cast<LPARAM>(remote), SMTO_NORMAL, 30000, &result) != 0);
    if (remote) VirtualFreeEx(target, remote, 0, MEM_RELEASE);
    CloseHandle(target);
    return sent;
}

// A move from this DPI to a monitor at twice of it: the window grows, and
// the font and places it takes show every text whole.
void CheckMoveToDoubleDpi(HWND dialog, DWORD process, const std::string& shotPrefix) {
    const int dpi = 2 * SystemDpi();
    RECT before, client;
    GetWindowRect(dialog, &before);
    GetClientRect(dialog, &client);
    const RECT suggested{before.left, before.top, before.left + 2 * (before.right - before.left),
                         before.top + 2 * (before.bottom - before.top)};
    if (!SMOKE_CHECK(SendDpiChange(dialog, process, static_cast<UINT>(dpi), suggested))) return;
    RECT after;
    GetClientRect(dialog, &after);
    const std::string at = "moved to " + std::to_string(dpi) + " DPI";
    CHECK_EQ_AT(at + ": the window grew", after.right >= 2 * client.right - 8, true);
    CheckTextFits(dialog, kUpdateDialogTemplate, dpi, "main dialog " + at);
    Sleep(300);  // painted
    SMOKE_CHECK(Screenshot(dialog, shotPrefix + "-moved-to-" + std::to_string(dpi) + "dpi.png"));
}

// What a screen reader says of each control. Wine's oleacc knows no button
// or progress bar class (it gives them the role of a plain client area,
// where Windows gives push button and progress bar), so only the fields'
// role is checked.
struct NamedControl {
    int id;
    const char* name;
    long role;  // 0: not checked
};
constexpr NamedControl kNamedControls[] = {
    {IDC_EDIT_DEVICE, "Device:", ROLE_SYSTEM_TEXT},
    {IDC_EDIT_DEVICE_VERSION, "Device Version:", ROLE_SYSTEM_TEXT},
    {IDC_EDIT_FILE_VERSION, "File Version:", ROLE_SYSTEM_TEXT},
    {IDC_PROGRESS_UPDATE, "Update Progress", 0},
    {IDC_BUTTON_UPDATE, "Update", 0},
};

void CheckAccessibleNames(HWND dialog, const Program& program) {
    for (const NamedControl& control : kNamedControls) {
        const std::string where = std::string("accessible ") + control.name;
        const smoke::AccessibleView view = smoke::ReadAccessible(GetDlgItem(dialog, control.id));
        if (!CHECK_EQ_AT(where + " object", view.found, true)) continue;
        CHECK_EQ_AT(where + " name", view.name, control.name);
        if (control.role != 0) CHECK_EQ_AT(where + " role", view.role, control.role);
    }
    // A field's value is what it shows.
    CHECK_EQ_AT("accessible File Version value",
                smoke::ReadAccessible(GetDlgItem(dialog, IDC_EDIT_FILE_VERSION)).value, program.packagedRelease);
}

// The About box's text reads as itself, its button as "OK".
void CheckAboutNames(HWND about, const Program& program) {
    const smoke::AccessibleView ok = smoke::ReadAccessible(GetDlgItem(about, IDOK));
    CHECK_EQ_AT("accessible About OK", ok.name, "OK");
    bool textNamed = false;
    for (HWND child = GetWindow(about, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        textNamed = textNamed || smoke::ReadAccessible(child).name.rfind(program.caption + "\nVersion ", 0) == 0;
    CHECK_EQ_AT("accessible About text names the updater and its version", textNamed, true);
}

void CheckAboutBox(HWND dialog, DWORD process, const Program& program, const std::string& shot) {
    PostMessageA(dialog, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    HWND about = WaitForWindow(process, kAboutCaption, 5000);
    if (!SMOKE_CHECK(about != nullptr)) return;
    HWND line = GetWindow(about, GW_CHILD);
    std::string texts;
    for (; line; line = GetWindow(line, GW_HWNDNEXT)) texts += WindowText(line) + "|";
    CHECK_EQ_AT("About box names the updater", texts.find(program.caption) != std::string::npos, true);
    CHECK_EQ_AT("About box names the version --version prints",
                texts.find(program.caption + "\nVersion " UPDATER_VERSION "|") != std::string::npos, true);
    CheckAboutNames(about, program);
    CheckTextFits(about, kAboutDialogTemplate, SystemDpi(), "About box");
    Sleep(300);  // painted
    SMOKE_CHECK(Screenshot(about, shot));
    PostMessageA(about, WM_COMMAND, IDOK, 0);
    SMOKE_CHECK(WaitUntilGone(about, 3000));
}

void CheckWindow(const Program& program, const std::string& exe, const std::string& shotPrefix) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::string commandLine = "\"" + exe + "\"";
    if (!SMOKE_CHECK(CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                    &startup, &process)))
        return;
    HWND dialog = WaitForWindow(process.dwProcessId, program.caption, kStartBoundMs);
    // Its fields are read by messages to its thread, which on a slow machine
    // (32-bit Wine under QEMU) may not answer for a while after the window
    // shows: such a read times out and looks like an empty field. The File
    // Version field, set before the window shows, is waited for.
    for (DWORD waited = 0; dialog != nullptr && waited < kStartBoundMs; waited += 100) {
        if (!WindowText(GetDlgItem(dialog, IDC_EDIT_FILE_VERSION)).empty()) break;
        Sleep(100);
    }
    if (SMOKE_CHECK(dialog != nullptr)) {
        CHECK_EQ_AT("window class", ClassOf(dialog), "#32770");  // a dialog
        CheckIdleFields(dialog, program, "at start");
        HWND progress = GetDlgItem(dialog, IDC_PROGRESS_UPDATE);
        CHECK_EQ_AT("progress class", Lower(ClassOf(progress)), PROGRESS_CLASSA);
        CHECK_EQ_AT("progress position", static_cast<long long>(SendMessageA(progress, PBM_GETPOS, 0, 0)), 0);

        Sleep(kMonitorSearchMs);  // the monitor has searched, and found nothing of ours
        CheckIdleFields(dialog, program, "after a search");
        CheckAccessibleNames(dialog, program);
        CheckTextFits(dialog, kUpdateDialogTemplate, SystemDpi(), "main dialog");
        SMOKE_CHECK(Screenshot(dialog, shotPrefix + ".png"));
        ShowSystemMenu(dialog, process.dwProcessId, shotPrefix + "-system-menu.png");
        CheckAboutBox(dialog, process.dwProcessId, program, shotPrefix + "-about.png");
        CheckMoveToDoubleDpi(dialog, process.dwProcessId, shotPrefix);

        const auto start = std::chrono::steady_clock::now();
        PostMessageA(dialog, WM_CLOSE, 0, 0);
        const bool ended = WaitForSingleObject(process.hProcess, kCloseBoundMs) == WAIT_OBJECT_0;
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::printf("closed on WM_CLOSE: the process ended after %lld ms\n", static_cast<long long>(took.count()));
        if (SMOKE_CHECK(ended)) {
            DWORD code = 1;
            GetExitCodeProcess(process.hProcess, &code);
            CHECK_EQ_AT("exit code", static_cast<long long>(code), 0);
        }
    }
    if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// ---- an update, then a close with its box open -----------------------------

// The wire trace's line of the finish command: report ID 0, the lead byte,
// the opcode, the trail byte and the opcode's complement.
const std::string kFinishLinePrefix = "> 00a5e65a19";

struct TraceSummary {
    int outputReports = 0;
    int finishLines = 0;
    bool finishIsLast = false;  // the last output report is the finish command
};

TraceSummary ReadTrace(const std::string& path) {
    TraceSummary summary;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("> ", 0) != 0) continue;
        ++summary.outputReports;
        summary.finishIsLast = line.rfind(kFinishLinePrefix, 0) == 0;
        if (summary.finishIsLast) ++summary.finishLines;
    }
    return summary;
}

template <class Condition>
bool WaitFor(DWORD boundMs, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        Sleep(20);
    }
}

HWND FocusOf(DWORD thread) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

struct BoxSearch {
    DWORD process;
    HWND owner;
    HWND found;
};

BOOL CALLBACK MatchBox(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<BoxSearch*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != search->process || !IsWindowVisible(window) || ClassOf(window) != "#32770") return TRUE;
    if (GetWindow(window, GW_OWNER) != search->owner) return TRUE;
    char text[64] = "";
    GetWindowTextA(window, text, sizeof text);
    if (std::string(text) != kCaptionOk) return TRUE;
    search->found = window;
    return FALSE;
}

// The success box: a dialog owned by the main dialog, captioned "OK".
HWND SuccessBox(DWORD process, HWND dialog) {
    BoxSearch search{process, dialog, nullptr};
    EnumWindows(MatchBox, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool Ended(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

// The dialog manager makes a push button that takes the focus through it
// the default one, which Enter then clicks.
bool FocusUpdate(HWND dialog, HWND update, DWORD thread) {
    PostMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(update), TRUE);
    return WaitFor(3000, [&] { return FocusOf(thread) == update; });
}

// A keystroke goes to the focus of the foreground window.
bool MakeForeground(HWND dialog) {
    SetForegroundWindow(dialog);
    return WaitFor(3000, [&] { return GetForegroundWindow() == dialog; });
}

// A key as the keyboard sends it: through the input queue to the focused
// control, where the dialog's loop hands it to the dialog manager.
bool PressKey(WORD virtualKey) {
    INPUT keys[2]{};
    for (INPUT& key : keys) {
        key.type = INPUT_KEYBOARD;
        key.ki.wVk = virtualKey;
        key.ki.wScan = static_cast<WORD>(MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC));
    }
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    return SendInput(2, keys, sizeof keys[0]) == 2;
}
bool PressEnter() { return PressKey(VK_RETURN); }

void CheckUpdateThenClose(const Program& program, const std::string& exe, const std::string& tracePath,
                          const std::string& shotPrefix) {
    std::remove(tracePath.c_str());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::string commandLine = "\"" + exe + "\" \"" + tracePath + "\"";
    if (!SMOKE_CHECK(CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                    &startup, &process)))
        return;
    const auto finish = [&] {
        if (!Ended(process.hProcess)) TerminateProcess(process.hProcess, 99);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    };
    HWND dialog = WaitForWindow(process.dwProcessId, program.caption, kStartBoundMs);
    if (!SMOKE_CHECK(dialog != nullptr)) return finish();
    const DWORD uiThread = GetWindowThreadProcessId(dialog, nullptr);
    HWND update = GetDlgItem(dialog, IDC_BUTTON_UPDATE);
    HWND progress = GetDlgItem(dialog, IDC_PROGRESS_UPDATE);

    // Found and identified: one release below the packaged one.
    if (!SMOKE_CHECK(WaitFor(kFoundBoundMs, [&] { return IsWindowEnabled(update) != FALSE; }))) return finish();
    CHECK_EQ_AT("Device field", WindowText(GetDlgItem(dialog, IDC_EDIT_DEVICE)), std::string(kGamepadProfile.deviceText));
    CHECK_EQ_AT("Device Version field", WindowText(GetDlgItem(dialog, IDC_EDIT_DEVICE_VERSION)),
                FormatRelease((GamepadFirmware().fileRelease - 1) & 0xFFFF));

    if (!SMOKE_CHECK(MakeForeground(dialog))) return finish();
    if (!SMOKE_CHECK(FocusUpdate(dialog, update, uiThread))) return finish();
    CHECK_EQ_AT("Update is the default button once focused",
                static_cast<long long>(GetWindowLongA(update, GWL_STYLE) & 0xF), BS_DEFPUSHBUTTON);
    SMOKE_CHECK(Screenshot(dialog, shotPrefix + "-found.png"));
    if (!SMOKE_CHECK(PressEnter())) return finish();

    // Enter started the update rather than ending the dialog.
    HWND box = nullptr;
    const bool boxOpened = WaitFor(kUpdateBoundMs, [&] {
        box = SuccessBox(process.dwProcessId, dialog);
        return box != nullptr || Ended(process.hProcess);
    }) && box != nullptr;
    CHECK_EQ_AT("still running after Enter", Ended(process.hProcess), false);
    if (!SMOKE_CHECK(boxOpened)) return finish();
    CHECK_EQ_AT("Update disabled while the box is open", IsWindowEnabled(update) != FALSE, false);
    CHECK_EQ_AT("progress range", static_cast<long long>(SendMessageA(progress, PBM_GETRANGE, FALSE, 0)),
                kGamepadProfile.ProgressRange());
    CHECK_EQ_AT("progress at its end", static_cast<long long>(SendMessageA(progress, PBM_GETPOS, 0, 0)),
                kGamepadProfile.ProgressRange());
    CHECK_EQ_AT("Device Version field after the update", WindowText(GetDlgItem(dialog, IDC_EDIT_DEVICE_VERSION)),
                FormatRelease(GamepadFirmware().fileRelease));
    const std::string boxText = WindowText(GetDlgItem(box, 0xFFFF));  // a message box's text control
    char expected[96];
    std::snprintf(expected, sizeof expected, kMsgSuccessFormat, 0u, static_cast<unsigned>(GamepadFirmware().fileRelease));
    const std::string expectedText = expected;
    const std::string head = expectedText.substr(0, expectedText.find('\n'));
    const std::string tail = expectedText.substr(expectedText.rfind('\n'));
    CHECK_EQ_AT("box text's first line", boxText.substr(0, boxText.find('\n')), head);
    CHECK_EQ_AT("box text's release line", boxText.rfind('\n') == std::string::npos ? boxText : boxText.substr(boxText.rfind('\n')), tail);
    // The finish command waits for the box.
    const TraceSummary before = ReadTrace(tracePath);
    CHECK_EQ_AT("finish commands while the box is open", before.finishLines, 0);
    CHECK_EQ_AT("output reports traced", before.outputReports > 0, true);

    Sleep(300);  // painted
    RECT dialogArea, boxArea, both;
    GetWindowRect(dialog, &dialogArea);
    GetWindowRect(box, &boxArea);
    UnionRect(&both, &dialogArea, &boxArea);
    SMOKE_CHECK(Screenshot(both, shotPrefix + "-success.png"));

    const auto start = std::chrono::steady_clock::now();
    PostMessageA(dialog, WM_CLOSE, 0, 0);
    const bool ended = WaitForSingleObject(process.hProcess, kCloseWithBoxBoundMs) == WAIT_OBJECT_0;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("closed on WM_CLOSE with the success box open: the process ended after %lld ms\n",
                static_cast<long long>(took.count()));
    if (!ended)
        std::printf("not ended: the success box is %s, the dialog %s\n",
                    IsWindow(box) && IsWindowVisible(box) ? "still open" : "closed",
                    IsWindow(dialog) && IsWindowVisible(dialog) ? "still shown" : "hidden");
    if (SMOKE_CHECK(ended)) {
        DWORD code = 1;
        GetExitCodeProcess(process.hProcess, &code);
        CHECK_EQ_AT("exit code (3: the trace was not written whole)", static_cast<long long>(code), 0);
        const TraceSummary after = ReadTrace(tracePath);
        CHECK_EQ_AT("finish commands after the close", after.finishLines, 1);
        CHECK_EQ_AT("the finish command is the last report", after.finishIsLast, true);
    }
    finish();
}

// ---- closes during an update ------------------------------------------------

const char kStallMs[] = "15";           // per report: an update of some ten seconds
constexpr DWORD kAnswerBoundMs = 2000;  // far below the update left: a UI thread that waited on it would miss it
const char kClosingTitle[] = "closes when the update ends";

// A message sent to the dialog's thread; nothing when it does not answer
// within the bound.
std::optional<LRESULT> Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD boundMs = kAnswerBoundMs) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, boundMs, &result)) return std::nullopt;
    return static_cast<LRESULT>(result);
}

class SlowedDemo {
public:
    // Not slowed when `stallMs` is null.
    SlowedDemo(const std::string& exe, const std::string& tracePath, const char* stallMs = kStallMs)
        : m_tracePath(tracePath) {
        std::remove(tracePath.c_str());
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        std::string commandLine = "\"" + exe + "\" \"" + tracePath + "\"";
        if (stallMs) commandLine += std::string(" ") + stallMs;
        m_started = CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &m_process) != FALSE;
    }
    ~SlowedDemo() {
        if (!m_started) return;
        if (!Ended(m_process.hProcess)) TerminateProcess(m_process.hProcess, 99);
        CloseHandle(m_process.hThread);
        CloseHandle(m_process.hProcess);
    }

    // Enter on the first focus, the Device field, once Update is enabled:
    // Update is the default button then, and the update runs a few blocks.
    // The window shown and the gamepad found: Update enabled.
    bool WaitUntilFound(const Program& program) {
        if (!SMOKE_CHECK(m_started)) return false;
        dialog = WaitForWindow(m_process.dwProcessId, program.caption, kStartBoundMs);
        if (!SMOKE_CHECK(dialog != nullptr)) return false;
        update = GetDlgItem(dialog, IDC_BUTTON_UPDATE);
        progress = GetDlgItem(dialog, IDC_PROGRESS_UPDATE);
        return SMOKE_CHECK(WaitFor(kFoundBoundMs, [&] { return IsWindowEnabled(update) != FALSE; }));
    }

    bool StartUpdate(const Program& program) {
        if (!WaitUntilFound(program)) return false;
        if (!SMOKE_CHECK(PressEnterOnDeviceField())) return false;
        return SMOKE_CHECK(WaitFor(kUpdateBoundMs, [&] { return Position().value_or(0) >= 2; }));
    }

    bool PressEnterOnDeviceField() {
        HWND field = GetDlgItem(dialog, IDC_EDIT_DEVICE);
        const DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
        if (!MakeForeground(dialog)) return false;
        PostMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
        return WaitFor(3000, [&] { return FocusOf(thread) == field; }) && PressEnter();
    }

    std::optional<LRESULT> Position() { return Ask(progress, PBM_GETPOS, 0, 0); }

    bool EndsWithin(DWORD boundMs) {
        if (WaitForSingleObject(m_process.hProcess, boundMs) != WAIT_OBJECT_0) return false;
        DWORD code = 1;
        GetExitCodeProcess(m_process.hProcess, &code);
        CHECK_EQ_AT("exit code", static_cast<long long>(code), 0);
        return true;
    }
    bool Running() { return !Ended(m_process.hProcess); }
    DWORD ProcessId() const { return m_process.dwProcessId; }

    // The update ran to its end: one finish, the last report.
    void CheckFinished(const char* when) {
        const TraceSummary trace = ReadTrace(m_tracePath);
        CHECK_EQ_AT(std::string("finish commands ") + when, trace.finishLines, 1);
        CHECK_EQ_AT(std::string("the finish command is the last report ") + when, trace.finishIsLast, true);
    }

    HWND dialog = nullptr;
    HWND update = nullptr;
    HWND progress = nullptr;

private:
    std::string m_tracePath;
    PROCESS_INFORMATION m_process{};
    bool m_started = false;
};

void CheckCloseDuringUpdate(const Program& program, const std::string& exe, const std::string& tracePath) {
    SlowedDemo demo(exe, tracePath);
    if (!demo.StartUpdate(program)) return;
    PostMessageA(demo.dialog, WM_CLOSE, 0, 0);
    SMOKE_CHECK(WaitFor(3000, [&] { return WindowText(demo.dialog).find(kClosingTitle) != std::string::npos; }));
    const auto atClose = demo.Position();
    CHECK_EQ_AT("the window answers after the close", atClose.has_value(), true);
    CHECK_EQ_AT("the window is still shown", IsWindowVisible(demo.dialog) != FALSE, true);
    // Painting goes on: the bar moves on after the close.
    SMOKE_CHECK(WaitFor(kUpdateBoundMs, [&] { return !demo.Running() || demo.Position().value_or(0) > atClose.value_or(0); }));
    CHECK_EQ_AT("still running as the bar moved on", demo.Running(), true);
    if (SMOKE_CHECK(demo.EndsWithin(kUpdateBoundMs))) demo.CheckFinished("after WM_CLOSE");
}

void CheckEndOfSessionDuringUpdate(const Program& program, const std::string& exe, const std::string& tracePath) {
    SlowedDemo demo(exe, tracePath);
    if (!demo.StartUpdate(program)) return;
    const auto query = Ask(demo.dialog, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    CHECK_EQ_AT("WM_QUERYENDSESSION answered", query.has_value(), true);
    CHECK_EQ_AT("WM_QUERYENDSESSION refused while flashing", query.value_or(1), 0);
    CHECK_EQ_AT("the window is still shown", IsWindowVisible(demo.dialog) != FALSE, true);
    // The session ends whatever was answered: the update runs to its end first.
    Ask(demo.dialog, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, kUpdateBoundMs);
    if (SMOKE_CHECK(demo.EndsWithin(kUpdateBoundMs))) demo.CheckFinished("after WM_ENDSESSION");
}

// After an update whose box was answered, the device has left and Update is
// disabled: Enter on the Device field does nothing, and the session may end.
void CheckEnterWhileUpdateIsDisabled(const Program& program, const std::string& exe, const std::string& tracePath) {
    SlowedDemo demo(exe, tracePath);
    if (!demo.StartUpdate(program)) return;
    HWND box = nullptr;
    if (!SMOKE_CHECK(WaitFor(kUpdateBoundMs, [&] { return (box = SuccessBox(demo.ProcessId(), demo.dialog)) != nullptr; })))
        return;
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    SMOKE_CHECK(WaitFor(kFoundBoundMs, [&] { return WindowText(GetDlgItem(demo.dialog, IDC_EDIT_DEVICE)).empty(); }));
    demo.CheckFinished("after the box");
    CHECK_EQ_AT("Update disabled once the device left", IsWindowEnabled(demo.update) != FALSE, false);
    CHECK_EQ_AT("WM_QUERYENDSESSION allowed while idle",
                Ask(demo.dialog, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF).value_or(0) != 0, true);
    SMOKE_CHECK(demo.PressEnterOnDeviceField());
    Sleep(500);
    CHECK_EQ_AT("still running after Enter", demo.Running(), true);
    CHECK_EQ_AT("still shown after Enter", IsWindowVisible(demo.dialog) != FALSE, true);
    PostMessageA(demo.dialog, WM_CLOSE, 0, 0);
    SMOKE_CHECK(demo.EndsWithin(kCloseBoundMs));
}

// ---- the keyboard alone -----------------------------------------------------

// Update takes the focus once enabled; Tab walks the fields and Update in
// reading order; F1 opens About and Escape closes it; Enter on Update runs
// the update and Enter closes its standard result box; Escape closes the
// dialog once the update has ended.
void CheckKeyboardWalk(const Program& program, const std::string& exe, const std::string& tracePath) {
    SlowedDemo demo(exe, tracePath, nullptr);
    if (!SMOKE_CHECK(demo.WaitUntilFound(program))) return;
    const DWORD thread = GetWindowThreadProcessId(demo.dialog, nullptr);
    CHECK_EQ_AT("Update takes the focus once enabled",
                WaitFor(3000, [&] { return FocusOf(thread) == demo.update; }), true);
    if (!SMOKE_CHECK(MakeForeground(demo.dialog))) return;

    constexpr int kReadingOrder[] = {IDC_EDIT_DEVICE, IDC_EDIT_DEVICE_VERSION, IDC_EDIT_FILE_VERSION, IDC_BUTTON_UPDATE};
    std::string walk;
    for (int id : kReadingOrder) {
        PressKey(VK_TAB);
        WaitFor(2000, [&] { return FocusOf(thread) == GetDlgItem(demo.dialog, id); });
        walk += std::to_string(GetDlgCtrlID(FocusOf(thread))) + " ";
    }
    std::string expectedWalk;
    for (int id : kReadingOrder) expectedWalk += std::to_string(id) + " ";
    CHECK_EQ_AT("Tab order from Update", walk, expectedWalk);

    PressKey(VK_F1);
    HWND about = WaitForWindow(demo.ProcessId(), kAboutCaption, 5000);
    if (CHECK_EQ_AT("F1 opens About", about != nullptr, true)) {
        CheckAboutNames(about, program);
        PressKey(VK_ESCAPE);
        CHECK_EQ_AT("Escape closes About", WaitUntilGone(about, 3000), true);
    }
    CHECK_EQ_AT("the focus is back on Update", WaitFor(3000, [&] { return FocusOf(thread) == demo.update; }), true);

    PressEnter();
    HWND box = nullptr;
    if (!CHECK_EQ_AT("Enter on Update runs the update to its result box",
                     WaitFor(kUpdateBoundMs, [&] { return (box = SuccessBox(demo.ProcessId(), demo.dialog)) != nullptr; }),
                     true))
        return;
    CHECK_EQ_AT("the result box is a standard message box", ClassOf(box), "#32770");
    WaitFor(3000, [&] { return GetForegroundWindow() == box; });
    PressEnter();
    CHECK_EQ_AT("Enter closes the result box", WaitUntilGone(box, 3000), true);
    SMOKE_CHECK(WaitFor(kFoundBoundMs, [&] { return WindowText(GetDlgItem(demo.dialog, IDC_EDIT_DEVICE)).empty(); }));
    demo.CheckFinished("after the box");
    MakeForeground(demo.dialog);
    PressKey(VK_ESCAPE);
    CHECK_EQ_AT("Escape closes the dialog", demo.EndsWithin(kCloseBoundMs), true);
}

// At the prefix's DPI (LogPixels), which the probe's process has too: the
// dialog and its About box show every text whole, with screenshots.
void CheckScale(const Program& program, const std::string& exe, int dpi, const std::string& shotPrefix) {
    PROCESS_INFORMATION process{};
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::string commandLine = "\"" + exe + "\"";
    if (!SMOKE_CHECK(CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                    &startup, &process)))
        return;
    HWND dialog = WaitForWindow(process.dwProcessId, program.caption, kStartBoundMs);
    const std::string at = std::to_string(dpi) + " DPI";
    CHECK_EQ_AT("the system's DPI", SystemDpi(), dpi);
    if (SMOKE_CHECK(dialog != nullptr)) {
        SMOKE_CHECK(WaitFor(kStartBoundMs, [&] { return !WindowText(GetDlgItem(dialog, IDC_EDIT_FILE_VERSION)).empty(); }));
        CheckTextFits(dialog, kUpdateDialogTemplate, dpi, "main dialog at " + at);
        Sleep(300);  // painted
        SMOKE_CHECK(Screenshot(dialog, shotPrefix + "-" + std::to_string(dpi) + "dpi.png"));

        PostMessageA(dialog, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
        HWND about = WaitForWindow(process.dwProcessId, kAboutCaption, 5000);
        if (SMOKE_CHECK(about != nullptr)) {
            CheckTextFits(about, kAboutDialogTemplate, dpi, "About box at " + at);
            Sleep(300);
            SMOKE_CHECK(Screenshot(about, shotPrefix + "-about-" + std::to_string(dpi) + "dpi.png"));
            PostMessageA(about, WM_COMMAND, IDOK, 0);
            SMOKE_CHECK(WaitUntilGone(about, 3000));
        }

        PostMessageA(dialog, WM_CLOSE, 0, 0);
        SMOKE_CHECK(WaitForSingleObject(process.hProcess, kCloseBoundMs) == WAIT_OBJECT_0);
    }
    if (!Ended(process.hProcess)) TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// ---- a device another program holds ---------------------------------------

void CheckInUse(const Program& program, const std::string& exe, const std::string& tracePath,
                const std::string& heldPath, const std::string& shotPrefix) {
    std::remove(tracePath.c_str());
    std::ofstream(heldPath) << "receiver_updater 4711\n";
    const std::string expected = "In use by receiver_updater, process 4711";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::string commandLine = "\"" + exe + "\" \"" + tracePath + "\" 0 \"" + heldPath + "\"";
    if (!SMOKE_CHECK(CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                    &startup, &process)))
        return;
    const auto finish = [&] {
        if (!Ended(process.hProcess)) TerminateProcess(process.hProcess, 99);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        std::remove(heldPath.c_str());
    };
    HWND dialog = WaitForWindow(process.dwProcessId, program.caption, kStartBoundMs);
    if (!SMOKE_CHECK(dialog != nullptr)) return finish();
    HWND device = GetDlgItem(dialog, IDC_EDIT_DEVICE);
    HWND update = GetDlgItem(dialog, IDC_BUTTON_UPDATE);

    SMOKE_CHECK(WaitFor(kFoundBoundMs, [&] { return WindowText(device) == expected; }));
    CHECK_EQ_AT("Device field while held", WindowText(device), expected);
    const smoke::AccessibleView read = smoke::ReadAccessible(device);
    CHECK_EQ_AT("accessible Device name while held", read.name, "Device:");
    CHECK_EQ_AT("accessible Device value while held", read.value, expected);
    CHECK_EQ_AT("Update enabled while held", IsWindowEnabled(update) != FALSE, false);
    CHECK_EQ_AT("output reports sent while held", ReadTrace(tracePath).outputReports, 0);
    CheckTextFits(dialog, kUpdateDialogTemplate, SystemDpi(), "held");  // the Device field's text among them
    Sleep(300);  // painted
    SMOKE_CHECK(Screenshot(dialog, shotPrefix + "-in-use.png"));

    std::remove(heldPath.c_str());  // the other program ends
    SMOKE_CHECK(WaitFor(kFoundBoundMs, [&] { return IsWindowEnabled(update) != FALSE; }));
    CHECK_EQ_AT("Device field once free", WindowText(device), std::string(kGamepadProfile.deviceText));
    CHECK_EQ_AT("Device Version field once free", WindowText(GetDlgItem(dialog, IDC_EDIT_DEVICE_VERSION)),
                FormatRelease((GamepadFirmware().fileRelease - 1) & 0xFFFF));

    PostMessageA(dialog, WM_CLOSE, 0, 0);
    if (SMOKE_CHECK(WaitForSingleObject(process.hProcess, kCloseBoundMs) == WAIT_OBJECT_0)) {
        DWORD code = 1;
        GetExitCodeProcess(process.hProcess, &code);
        CHECK_EQ_AT("exit code", static_cast<long long>(code), 0);
    }
    finish();
}

// ---- several devices ---------------------------------------------------------

// Through the wide message, with room to spare: Wine hands a list box's
// text to another process as UTF-16 whichever message asked for it.
std::string ListLine(HWND list, int row) {
    const auto length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
    if (length <= 0 || length > 200) return {};
    wchar_t text[512] = L"";
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
    std::string narrow;
    for (const wchar_t* c = text; *c; ++c) narrow += *c < 0x80 ? static_cast<char>(*c) : '?';
    return narrow;
}

// `chosenLine` 0: Enter on Update with the first line chosen, all of them;
// else the arrows choose that line in the list and Enter there presses
// Update for that device alone.
void CheckSeveralDevices(const Program& program, const std::string& exe, const std::string& tracePath,
                         const std::string& shotPrefix, int chosenLine) {
    constexpr int kDevices = 3;
    std::vector<std::string> traces{tracePath};
    for (int i = 2; i <= kDevices; ++i) traces.push_back(tracePath + "." + std::to_string(i));
    for (const auto& trace : traces) std::remove(trace.c_str());
    SetEnvironmentVariableA("UPDATER_TEST_EMULATED_DEVICES", std::to_string(kDevices).c_str());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::string commandLine = "\"" + exe + "\" \"" + tracePath + "\"";
    const bool started = CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                        &startup, &process) != FALSE;
    SetEnvironmentVariableA("UPDATER_TEST_EMULATED_DEVICES", nullptr);
    if (!SMOKE_CHECK(started)) return;
    const auto finish = [&] {
        if (!Ended(process.hProcess)) TerminateProcess(process.hProcess, 99);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    };
    HWND dialog = WaitForWindow(process.dwProcessId, program.caption, kStartBoundMs);
    if (!SMOKE_CHECK(dialog != nullptr)) return finish();
    const DWORD uiThread = GetWindowThreadProcessId(dialog, nullptr);
    HWND update = GetDlgItem(dialog, IDC_BUTTON_UPDATE);
    HWND list = GetDlgItem(dialog, IDC_LIST_DEVICES);
    if (!SMOKE_CHECK(list != nullptr)) return finish();
    if (!SMOKE_CHECK(WaitFor(kFoundBoundMs, [&] {
            return IsWindowVisible(list) && IsWindowEnabled(update) &&
                   SendMessageA(list, LB_GETCOUNT, 0, 0) == kDevices + 1;
        })))
        return finish();
    CHECK_EQ_AT("Device field", WindowText(GetDlgItem(dialog, IDC_EDIT_DEVICE)),
                std::to_string(kDevices) + " " + std::string(kGamepadProfile.name) + "s");
    CHECK_EQ_AT("the list's first line", ListLine(list, 0),
                "All " + std::to_string(kDevices) + " " + std::string(kGamepadProfile.name) + "s");
    CHECK_EQ_AT("the first line chosen", static_cast<long long>(SendMessageA(list, LB_GETCURSEL, 0, 0)), 0);
    std::vector<std::string> names;
    for (int row = 1; row <= kDevices; ++row) {
        const std::string line = ListLine(list, row);
        const std::string release = FormatRelease((GamepadFirmware().fileRelease - static_cast<unsigned>(row)) & 0xFFFF);
        const auto comma = line.find(", release ");
        CHECK_EQ_AT("list line " + std::to_string(row), comma == std::string::npos ? "" : line.substr(comma),
                    ", release " + release);
        names.push_back(line.substr(0, comma));
        // Where it is plugged in: the emulated bus's i-th device at usb:0-<i+1>.
        CHECK_EQ_AT("list line " + std::to_string(row) + "'s name", names.back(), "usb:0-" + std::to_string(row));
    }
    std::printf("listed: %s | %s | %s\n", names[0].c_str(), names[1].c_str(), names[2].c_str());
    std::fflush(stdout);
    const smoke::AccessibleView named = smoke::ReadAccessible(list);
    std::printf("the list to a screen reader: name \"%s\", role %ld\n", named.name.c_str(), named.role);
    CHECK_EQ_AT("accessible list name", named.name, std::string(kDeviceListControls[0].text));
    // Every control below the list moved down by its rows: the Update
    // button lies under the list.
    RECT listArea, updateArea;
    GetWindowRect(list, &listArea);
    GetWindowRect(update, &updateArea);
    CHECK_EQ_AT("Update below the list", updateArea.top > listArea.bottom, true);
    if (chosenLine == 0) SMOKE_CHECK(Screenshot(dialog, shotPrefix + "-several.png"));

    if (!SMOKE_CHECK(MakeForeground(dialog))) return finish();
    if (chosenLine == 0) {
        if (!SMOKE_CHECK(FocusUpdate(dialog, update, uiThread))) return finish();
    } else {
        PostMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(list), TRUE);
        if (!SMOKE_CHECK(WaitFor(3000, [&] { return FocusOf(uiThread) == list; }))) return finish();
        for (int i = 0; i < chosenLine; ++i) PressKey(VK_DOWN);
        if (!SMOKE_CHECK(WaitFor(3000, [&] { return SendMessageA(list, LB_GETCURSEL, 0, 0) == chosenLine; })))
            return finish();
    }
    if (!SMOKE_CHECK(PressEnter())) return finish();
    HWND box = nullptr;
    const bool boxOpened = WaitFor(kUpdateBoundMs * kDevices, [&] {
        box = SuccessBox(process.dwProcessId, dialog);
        return box != nullptr || Ended(process.hProcess);
    }) && box != nullptr;
    if (!SMOKE_CHECK(boxOpened)) return finish();
    const std::string boxText = WindowText(GetDlgItem(box, 0xFFFF));
    std::printf("result box: %s\n", boxText.c_str());
    std::string expected = chosenLine == 0 ? "3 of 3 gamepads updated." : "1 of 1 gamepad updated.";
    for (int i = 0; i < kDevices; ++i)
        if (chosenLine == 0 || chosenLine == i + 1)
            expected += "\n" + names[static_cast<std::size_t>(i)] + ": updated and verified, release " +
                        FormatRelease(GamepadFirmware().fileRelease);
    CHECK_EQ_AT("result box", boxText, expected);
    PostMessageA(dialog, WM_CLOSE, 0, 0);
    if (SMOKE_CHECK(WaitForSingleObject(process.hProcess, kCloseWithBoxBoundMs) == WAIT_OBJECT_0)) {
        DWORD code = 1;
        GetExitCodeProcess(process.hProcess, &code);
        CHECK_EQ_AT("exit code (3: a trace was not written whole)", static_cast<long long>(code), 0);
        for (int i = 0; i < kDevices; ++i)
            CHECK_EQ_AT("finish commands in " + traces[static_cast<std::size_t>(i)],
                        ReadTrace(traces[static_cast<std::size_t>(i)]).finishLines,
                        chosenLine == 0 || chosenLine == i + 1 ? 1 : 0);
    }
    finish();
}

int Usage() {
    std::printf("usage: dialog_probe resources receiver|gamepad EXE\n"
                "       dialog_probe cli-version receiver|gamepad CLI_EXE\n"
                "       dialog_probe window receiver|gamepad EXE SCREENSHOT_PREFIX\n"
                "       dialog_probe update gamepad DEMO_EXE TRACE_FILE SCREENSHOT_PREFIX\n"
                "       dialog_probe closes gamepad DEMO_EXE TRACE_PREFIX\n"
                "       dialog_probe keyboard gamepad DEMO_EXE TRACE_FILE\n"
                "       dialog_probe several gamepad DEMO_EXE TRACE_FILE SCREENSHOT_PREFIX\n"
                "       dialog_probe in-use gamepad DEMO_EXE TRACE_FILE HELD_FILE SCREENSHOT_PREFIX\n"
                "       dialog_probe scale receiver|gamepad EXE DPI SCREENSHOT_PREFIX\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return Usage();
    const std::string command = argv[1], product = argv[2], exe = argv[3];
    Program program;
    if (product == "receiver") program = ProgramOf(kReceiverProfile, ReceiverFirmware());
    else if (product == "gamepad") program = ProgramOf(kGamepadProfile, GamepadFirmware());
    else return Usage();

    if (command == "resources") {
        CheckResources(program, exe);
    } else if (command == "cli-version") {
        CheckVersionResource(exe, program.caption + " (command line)");
    } else if (command == "window" && argc == 5) {
        CheckWindow(program, exe, argv[4]);
    } else if (command == "update" && product == "gamepad" && argc == 6) {
        CheckUpdateThenClose(program, exe, argv[4], argv[5]);
    } else if (command == "closes" && product == "gamepad" && argc == 5) {
        const std::string prefix = argv[4];
        CheckCloseDuringUpdate(program, exe, prefix + "-close.txt");
        CheckEndOfSessionDuringUpdate(program, exe, prefix + "-end-session.txt");
        CheckEnterWhileUpdateIsDisabled(program, exe, prefix + "-enter.txt");
    } else if (command == "keyboard" && product == "gamepad" && argc == 5) {
        CheckKeyboardWalk(program, exe, argv[4]);
    } else if (command == "in-use" && product == "gamepad" && argc == 7) {
        CheckInUse(program, exe, argv[4], argv[5], argv[6]);
    } else if (command == "several" && product == "gamepad" && argc == 6) {
        const std::string traces = argv[4];
        CheckSeveralDevices(program, exe, traces, argv[5], 0);
        CheckSeveralDevices(program, exe, traces + "-chosen", argv[5], 2);
    } else if (command == "scale" && argc == 6) {
        CheckScale(program, exe, std::atoi(argv[4]), argv[5]);
    } else {
        return Usage();
    }
    return smoke::Summary(("dialog_probe " + command + " " + product).c_str());
}
