/*
 * Turns a failed hidraw transfer into a DeviceError, and hidapi's wide error text into UTF-8.
 * HidrawError looks at the node's presence first and at errno through KindOfErrno only after that,
 * then carries the code and text along. Utf8FromWide hands its characters one by one to
 * AppendUtf8.
 */
#include "platform/linux_hidapi/hidraw_error.h"

#include <cerrno>

namespace updater {

namespace {

DeviceErrorKind KindOfErrno(int code) {
    switch (code) {
    case ENODEV:
    case ENOENT:
    case ENXIO:
    case ESHUTDOWN:
        return DeviceErrorKind::kRemoved;
    case ETIMEDOUT:
        return DeviceErrorKind::kTimedOut;
    // usbhid answers a stalled request with EPIPE: the device turned it down.
    case EPIPE:
    case EACCES:
    case EPERM:
        return DeviceErrorKind::kRefused;
    default:
        return DeviceErrorKind::kIo;
    }
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC takes this branch: 0x20AC >> 12 is 2, giving E2, and the two lower groups of six
        // bits give 82 and AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // U+FFFD is below 0x10000, so the nested call ends in the three-byte case.
        AppendUtf8(out, U'\uFFFD');
    }
}

}  // namespace

DeviceError HidrawError(int errnoCode, std::optional<std::string> text, bool nodePresent) {
    DeviceError error;
    error.kind = !nodePresent      ? DeviceErrorKind::kRemoved
                 : errnoCode == 0 ? (text ? DeviceErrorKind::kIo : DeviceErrorKind::kTimedOut)
                                   : KindOfErrno(errnoCode);
    // Zero is not a system code, so systemCode stays at its default then.
    if (errnoCode != 0) error.systemCode = errnoCode;
    error.systemText = std::move(text);
    return error;
}

std::optional<std::string> Utf8FromWide(const wchar_t* text) {
    if (!text) return std::nullopt;
    std::string utf8;
    // wchar_t has 32 bits on Linux, so each element is a whole code point.
    for (; *text; ++text) AppendUtf8(utf8, static_cast<char32_t>(*text));
    return utf8;
}

}  // namespace updater
