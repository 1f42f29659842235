// A failed hidraw transfer told as a device error: the kind from errno and
// from the node's presence, the system's code and hidapi's text kept.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/linux_hidapi/hidraw_error.h"

namespace updater {
namespace {

// A node that is gone outranks errno: EIO gives kRemoved once nodePresent is false, and kIo while
// it is true. With code 0 and the node present, the text decides: no text is a timeout, while a
// text such as the short write's gives kIo.
TEST(HidrawError, TheKindComesFromErrnoUnlessTheNodeIsGone) {
    const struct {
        const char* name;
        int code;
        std::optional<std::string> text;
        bool nodePresent;
        DeviceErrorKind kind;
    } cases[] = {
        {"unplugged while open", ENODEV, "No such device", true, DeviceErrorKind::kRemoved},
        {"usb shut down", ESHUTDOWN, "Cannot send after transport endpoint shutdown", true, DeviceErrorKind::kRemoved},
        {"usbhid gave up the write", ETIMEDOUT, "Connection timed out", true, DeviceErrorKind::kTimedOut},
        {"the device stalled the request", EPIPE, "Broken pipe", true, DeviceErrorKind::kRefused},
        {"no permission", EACCES, "Permission denied", true, DeviceErrorKind::kRefused},
        {"any other errno", EIO, "Input/output error", true, DeviceErrorKind::kIo},
        {"a poll error once the node vanished", EIO, "unexpected poll error (device disconnected)", false,
         DeviceErrorKind::kRemoved},
        {"a read that got nothing in time", 0, std::nullopt, true, DeviceErrorKind::kTimedOut},
        {"nothing in time, node gone", 0, std::nullopt, false, DeviceErrorKind::kRemoved},
        {"a short write", 0, "wrote 10 of 65 bytes", true, DeviceErrorKind::kIo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DeviceError error = HidrawError(c.code, c.text, c.nodePresent);
        EXPECT_EQ(error.kind, c.kind);
        // Code 0 is no system code, so it comes back as an empty optional rather than as 0. The
        // text is passed on unchanged, absent or not.
        EXPECT_EQ(error.systemCode, c.code == 0 ? std::nullopt : std::optional<std::int64_t>(c.code));
        EXPECT_EQ(error.systemText, c.text);
    }
}

TEST(HidrawError, HidapisWideTextBecomesUtf8) {
    // A null pointer gives no text instead of being read as a string.
    EXPECT_EQ(Utf8FromWide(nullptr), std::nullopt);
    EXPECT_EQ(Utf8FromWide(L"Broken pipe"), "Broken pipe");
    // The three special characters take two, three and four bytes in UTF-8. The last lies beyond
    // 16 bits, which a single wchar_t can hold on Linux.
    EXPECT_EQ(Utf8FromWide(L"Ger\u00E4t \u20AC \U0001F3AE"), "Ger\xC3\xA4t \xE2\x82\xAC \xF0\x9F\x8E\xAE");
}

}  // namespace
}  // namespace updater
