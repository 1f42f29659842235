#include "tests/e2e_usb/usb_front/front_options.h"

#include <exception>

namespace updater::e2e {

namespace {

bool ParseNumber(const std::string& text, std::uint32_t limit, std::uint32_t& value) {
    try {
        std::size_t used = 0;
        unsigned long parsed = std::stoul(text, &used, 0);
        if (used != text.size() || parsed > limit) return false;
        value = static_cast<std::uint32_t>(parsed);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool ParseFault(const std::string& spec, FrontOptions& options) {
    const auto colon = spec.find(':');
    if (colon == std::string::npos) return false;
    const std::string kind = spec.substr(0, colon);
    std::uint32_t n = 0;
    if (kind == "identity") {
        if (!ParseNumber(spec.substr(colon + 1), 0xFF, n)) return false;
        options.identityByte = static_cast<std::uint8_t>(n);
        return true;
    }
    if (!ParseNumber(spec.substr(colon + 1), 0xFFFFFFFF, n) || n == 0) return false;
    auto& f = options.faults;
    if (kind == "write") f.failWriteAt = n;
    else if (kind == "read") f.failReadAt = n;
    else if (kind == "silent") f.silentReadAt = n;
    else if (kind == "unplug") f.unplugBeforeWrite = n;
    else if (kind == "checksum") f.wrongChecksumBlock = n;
    else return false;
    return true;
}

bool ParseIds(const std::string& text, HidIds& ids) {
    const auto colon = text.find(':');
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
    if (colon == std::string::npos || !ParseNumber("0x" + text.substr(0, colon), 0xFFFF, vendor) ||
        !ParseNumber("0x" + text.substr(colon + 1), 0xFFFF, product))
        return false;
    ids = {static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product)};
    return true;
}

}  // namespace

std::optional<FrontOptions> ParseFrontOptions(const std::vector<std::string>& args, std::string& error) {
    FrontOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (i + 1 >= args.size()) {
            error = name + " needs a value";
            return std::nullopt;
        }
        const std::string& value = args[++i];
        std::uint32_t number = 0;
        HidIds ids;
        if (name == "--socket") {
            options.socketPath = value;
        } else if (name == "--trace") {
            options.traceFile = value;
        } else if (name == "--product" && (value == "receiver" || value == "gamepad")) {
            options.product = value == "receiver" ? Product::kReceiver : Product::kGamepad;
        } else if (name == "--start" && (value == "bootloader" || value == "application")) {
            options.start = value == "bootloader" ? StartMode::kBootloader : StartMode::kApplication;
        } else if (name == "--device-release" && ParseNumber(value, 0xFFFF, number)) {
            options.deviceRelease = number;
        } else if (name == "--fault" && ParseFault(value, options)) {
        } else if (name == "--foreign" && ParseIds(value, ids)) {
            options.foreignIds = ids;
        } else {
            error = "bad option: " + name + " " + value;
            return std::nullopt;
        }
    }
    if (options.socketPath.empty()) {
        error = "--socket is required";
        return std::nullopt;
    }
    return options;
}

}  // namespace updater::e2e
