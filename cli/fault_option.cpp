#include "cli/fault_option.h"

#include <array>
#include <set>
#include <string_view>

#include "common/parse_number.h"

namespace updater::cli {

namespace {

// Decides which case of ApplyFault reads the text after the kind's name, and so which range and
// error wording apply.
enum class Argument {
    kCount,     // N, from 1
    kBlock,     // B, a block number from 0
    kByte,      // BYTE, 0 to 0xFF: the identity byte
    kCountAndMs,  // N:MS
};

using FaultKindHelp = std::string (*)(const FaultLimits& limits);

// Rows with kCount or kBlock must have a non-null `points`, because ApplyFault dereferences it for
// them without a test. Stall and identity are stored elsewhere: in `stalls` and in the separate
// identity value.
struct FaultKind {
    std::string_view name;
    std::string_view shown;  // as the help's first column, e.g. "write:N"
    Argument argument;
    // Where a counted fault goes; null for identity and stall.
    std::set<std::uint32_t> EmulatedFaults::*points;
    bool bootloaderEntryOnly;  // the receiver's entry request
    bool flashesOrEnters;      // meaningful only to a command that flashes or asks for the bootloader
    FaultKindHelp help;
};

// In the order of the help, the error's list and the after-run notes.
const std::array<FaultKind, 8> kFaultKinds{{
    {"write", "write:N", Argument::kCount, &EmulatedFaults::failWriteAt, false, false,
     [](const FaultLimits&) -> std::string { return "the N-th output report fails"; }},
    {"read", "read:N", Argument::kCount, &EmulatedFaults::failReadAt, false, false,
     [](const FaultLimits&) -> std::string { return "the N-th read fails"; }},
    {"silent", "silent:N", Argument::kCount, &EmulatedFaults::silentReadAt, false, false,
     [](const FaultLimits&) -> std::string { return "the N-th read is never answered"; }},
    {"unplug", "unplug:N", Argument::kCount, &EmulatedFaults::unplugBeforeWrite, false, false,
     [](const FaultLimits&) -> std::string { return "the device is removed before the N-th output report"; }},
    {"stall", "stall:N:MS", Argument::kCountAndMs, nullptr, false, false,
     [](const FaultLimits&) {
         return "the device pauses MS milliseconds (1 to " + std::to_string(kMaxStallMs) +
                ") before taking the N-th output report";
     }},
    {"checksum", "checksum:B", Argument::kBlock, &EmulatedFaults::wrongChecksumBlock, false, true,
     [](const FaultLimits& limits) {
         // The highest number is one less than the count: 42 blocks give "0 to 41". The zero test
         // keeps the unsigned subtraction from wrapping.
         return "block B reports a wrong checksum; blocks count from 0: 0 to " +
                std::to_string(limits.blockCount == 0 ? 0 : limits.blockCount - 1);
     }},
    {"identity", "identity:BYTE", Argument::kByte, nullptr, false, false,
     [](const FaultLimits&) -> std::string {
         return "the device reports that identity byte (given once: it has one)";
     }},
    {"entry", "entry:N", Argument::kCount, &EmulatedFaults::ignoredEntryRequests, true, true,
     [](const FaultLimits&) -> std::string {
         return "the receiver ignores its first N requests to enter the bootloader";
     }},
}};

// What `number`, typed after `prefix`, must be (`expected`), or the
// leading-zero hint when that is what is wrong with it.
std::string NumberError(const std::string& prefix, const std::string& number, const std::string& expected) {
    // The hint replaces both the typed number and the expected range, so the user reads one
    // reason. Without a hint, "x" after "--fault write:" gives "--fault write:x: N is a count from
    // 1".
    const std::string hint = LeadingZeroHint(number);
    return hint.empty() ? prefix + number + ": " + expected : prefix + hint;
}

// ParseUnsigned bounds the value from above, the comparison from below: with low 1, "0" parses but
// is refused. `value` may be overwritten even when the result is false, so use it only after true.
bool ParseCount(const std::string& text, std::uint32_t low, std::uint32_t high, std::uint32_t& value) {
    return ParseUnsigned(text, high, value) && value >= low;
}

// "head:tail" at the first colon; false when there is none.
bool SplitAtColon(const std::string& text, std::string& head, std::string& tail) {
    // Later colons stay in the tail: "stall:40:2000" gives "stall" and "40:2000", and a second
    // call on that tail gives "40" and "2000". Either part may be empty, as the tail of "write:"
    // is; refusing it is left to the number check.
    const auto colon = text.find(':');
    if (colon == std::string::npos) return false;
    head = text.substr(0, colon);
    tail = text.substr(colon + 1);
    return true;
}

// Entry is the one row with bootloaderEntryOnly set, so the other kinds apply whatever the
// product.
bool Applies(const FaultKind& kind, const FaultLimits& limits) {
    return !kind.bootloaderEntryOnly || limits.bootloaderEntry;
}

}  // namespace

// On false, `faults` and `identity` are as they were and `error` says why; on true, `error` is not
// touched. Calls add up, and as counted faults are kept in sets, write:5 given twice counts once.
bool ApplyFault(const std::string& faultText, const FaultLimits& limits, EmulatedFaults& faults,
                std::optional<std::uint8_t>& identity, std::string& error) {
    std::string name;
    std::string argument;
    if (!SplitAtColon(faultText, name, argument)) {
        error = "--fault " + faultText + ": write KIND:N, e.g. write:5";
        return false;
    }
    const std::string prefix = "--fault " + name + ":";
    const FaultKind* kind = nullptr;
    // A kind the product lacks is treated like an unknown name: entry:1 without a bootloader entry
    // gets the list of the kinds that do apply.
    for (const auto& candidate : kFaultKinds)
        if (candidate.name == name && Applies(candidate, limits)) kind = &candidate;
    if (!kind) {
        error = "--fault " + faultText + ": KIND is one of";
        // A space goes before the first name and a comma before each later one: "KIND is one of
        // write, read".
        const char* separator = " ";
        for (const auto& known : kFaultKinds) {
            if (!Applies(known, limits)) continue;
            error += separator + std::string(known.name);
            separator = ", ";
        }
        return false;
    }

    std::uint32_t n = 0;
    switch (kind->argument) {
    case Argument::kCount:
        if (!ParseCount(argument, 1, 0xFFFFFFFF, n)) {
            error = NumberError(prefix, argument, "N is a count from 1");
            return false;
        }
        (faults.*(kind->points)).insert(n);
        return true;
    case Argument::kBlock:
        if (limits.blockCount == 0 || !ParseCount(argument, 0, limits.blockCount - 1, n)) {
            error = NumberError(prefix, argument,
                                "B is a block number, counted from 0: 0 to " + std::to_string(limits.blockCount - 1));
            return false;
        }
        (faults.*(kind->points)).insert(n);
        return true;
    case Argument::kByte:
        if (!ParseCount(argument, 0, 0xFF, n)) {
            error = NumberError(prefix, argument, "BYTE is a byte, 0 to 0xFF");
            return false;
        }
        // `identity` may hold a byte from an earlier --fault. The same byte again passes, a
        // different one is refused, and the first stays in place.
        if (identity && *identity != n) {
            error = "--fault " + faultText + ": the device has one identity byte; identity is given twice";
            return false;
        }
        // The cast loses nothing, since ParseCount has held n to 0xFF.
        identity = static_cast<std::uint8_t>(n);
        return true;
    case Argument::kCountAndMs: {
        std::string count;
        std::string duration;
        // `argument` still holds both numbers here. "stall:40" has no second colon, so it is
        // refused with the form to write.
        if (!SplitAtColon(argument, count, duration)) {
            error = "--fault " + faultText + ": write stall:N:MS, e.g. stall:40:2000";
            return false;
        }
        std::uint32_t ms = 0;
        if (!ParseCount(count, 1, 0xFFFFFFFF, n)) {
            error = NumberError(prefix, count, "N is a count from 1");
            return false;
        }
        // Both numbers are checked before anything is stored. The prefix grows by the count so
        // that the message points at the duration: "--fault stall:40:x: MS is a number of
        // milliseconds...".
        if (!ParseCount(duration, 1, kMaxStallMs, ms)) {
            error = NumberError(prefix + count + ":", duration,
                                "MS is a number of milliseconds from 1 to " + std::to_string(kMaxStallMs));
            return false;
        }
        faults.stalls.insert({n, ms});
        return true;
    }
    }
    // Each enumerator's case returns, so only a value outside Argument gets here.
    return false;
}

std::optional<std::size_t> EmulatedDeviceIndex(const std::string& device) {
    // One digit: the test build's bus holds at most nine devices.
    auto digit = [&](std::string_view prefix, char low) -> std::optional<std::size_t> {
        if (device.size() != prefix.size() + 1 || device.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
        const char last = device.back();
        if (last < low || last > static_cast<char>(low + 8)) return std::nullopt;
        return static_cast<std::size_t>(last - low);
    };
    if (const auto index = digit("emulated:", '0')) return index;
    return digit("usb:0-", '1');
}

void AddFaults(EmulatedFaults& faults, const EmulatedFaults& extra) {
    for (auto points : {&EmulatedFaults::failWriteAt, &EmulatedFaults::failReadAt, &EmulatedFaults::silentReadAt,
                        &EmulatedFaults::unplugBeforeWrite, &EmulatedFaults::wrongChecksumBlock,
                        &EmulatedFaults::ignoredEntryRequests})
        (faults.*points).insert((extra.*points).begin(), (extra.*points).end());
    faults.stalls.insert(extra.stalls.begin(), extra.stalls.end());
}

// Texts come in table order and, within a counted kind, in rising order, whatever was typed first:
// write:9 then write:5 gives "write:5", "write:9". An identity byte is not among them, as its row
// has neither `points` nor a stall's argument.
std::vector<std::string> FaultTexts(const EmulatedFaults& faults) {
    std::vector<std::string> texts;
    for (const auto& kind : kFaultKinds) {
        if (kind.argument == Argument::kCountAndMs) {
            for (const auto& stall : faults.stalls)
                texts.push_back("stall:" + std::to_string(stall.beforeOutputReport) + ":" + std::to_string(stall.ms));
        } else if (kind.points) {
            for (auto n : faults.*(kind.points)) texts.push_back(std::string(kind.name) + ":" + std::to_string(n));
        }
    }
    return texts;
}

std::string FaultHelp(const FaultLimits& limits, FaultScope scope) {
    std::string help = std::string("Faults (--fault KIND:N, with --emulate") +
                       (limits.bootloaderEntry ? " or --emulate-app" : "") + "; counts start at 1):\n";
    for (const auto& kind : kFaultKinds) {
        // What the product lacks is left out for each command; a look-only command also loses
        // checksum and entry, the two rows with flashesOrEnters set.
        if (!Applies(kind, limits) || (kind.flashesOrEnters && scope == FaultScope::kLookOnly)) continue;
        std::string shown(kind.shown);
        // Pads the first column to 15 characters. The longest entry, "identity:BYTE", has 13; one
        // longer than 15 would be cut by the resize.
        shown.resize(15, ' ');
        help += "  " + shown + kind.help(limits) + "\n";
    }
    return help + "A fault that did not fire is named on standard error after the run.\n";
}

}  // namespace updater::cli
