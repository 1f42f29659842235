// The number parsers every typed value and every system name goes through:
// a user's decimal or 0x hex within a limit, the hint for a leading zero, the
// four hex digits of an id and the HID bus name "BBBB:VVVV:PPPP.NNNN".
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/hid_bus_name.h"
#include "common/parse_number.h"
#include "fuzz/fuzz_check.h"

namespace updater {
namespace {

using fuzz::Require;

void CheckUnsigned(const std::string& text, std::uint32_t limit) {
    std::uint32_t value = 0xDEADBEEF;
    const bool parsed = ParseUnsigned(text, limit, value);
    if (!LeadingZeroHint(text).empty()) Require(!parsed, "a leading zero read as a number");
    if (!parsed) {
        Require(value == 0xDEADBEEF, "a refused number changed the value");
        return;
    }
    Require(value <= limit, "a number above its limit");
    // The same value written either way reads back as itself.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", value);
    std::uint32_t again = 0;
    Require(ParseUnsigned(std::to_string(value), limit, again) && again == value, "decimal does not read back");
    Require(ParseUnsigned(hex, limit, again) && again == value, "hex does not read back");
}

void CheckHex4(const std::string& text, std::size_t at) {
    const auto value = Hex4At(text, at);
    if (!value) return;
    Require(at + 4 <= text.size(), "four digits read past the end");
    for (std::size_t i = at; i < at + 4; ++i)
        Require(std::isxdigit(static_cast<unsigned char>(text[i])) != 0, "an id with a non-hex digit");
}

void CheckBusName(const std::string& text) {
    const auto name = ParseHidBusName(text);
    if (!name) return;
    char canonical[32];
    std::snprintf(canonical, sizeof canonical, "%04X:%04X:%04X.0001", name->busType, name->vendorId,
                  name->productId);
    const auto again = ParseHidBusName(canonical);
    Require(again && again->busType == name->busType && again->vendorId == name->vendorId &&
                again->productId == name->productId,
            "a bus name does not read back");
}

}  // namespace
}  // namespace updater

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const auto limit = input.ConsumeIntegral<std::uint32_t>();
    const auto at = input.ConsumeIntegralInRange<std::size_t>(0, 40);
    const std::string text = input.ConsumeRemainingBytesAsString();
    updater::CheckUnsigned(text, limit);
    updater::CheckHex4(text, at);
    updater::CheckBusName(text);
    return 0;
}
