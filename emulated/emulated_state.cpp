/*
 * Turns an emulated device's state into JSON text and back, and carries it from one run to the
 * next in a file. Opening locks the target that the links lead to, then checks the file's type and
 * size, reads it and parses it against the owner's product and page count. Restoring copies a
 * parsed state into a device configuration. Saving writes a temporary file and renames it over the
 * target. Refusals come back as problem text, and a missing file gives neither state nor problem.
 */
#include "emulated/emulated_state.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/hex_text.h"
#include "common/parse_number.h"
#include "emulated/emulated_flash.h"

namespace updater {

namespace {

constexpr const char* kFormatName = "emulated-device-state";
constexpr int kFormatVersion = 1;
constexpr const char* kBootloaderMode = "bootloader";
constexpr const char* kApplicationMode = "application";

// Appends the bytes `text` spells; false when it is no hex of that length.
bool AppendHexBytes(const std::string& text, std::size_t byteCount, std::vector<std::uint8_t>& bytes) {
    // Checked first so that the loop's steps of two land exactly on the end: a 512-byte page needs
    // 1024 digits.
    if (text.size() != byteCount * 2) return false;
    for (const char* digits = text.data(); digits != text.data() + text.size(); digits += 2) {
        std::uint8_t byte = 0;
        const auto [end, error] = std::from_chars(digits, digits + 2, byte, 16);
        // from_chars stops at the first character that is no hex digit, so "1g" yields 1 with the
        // end one short; comparing the end refuses it. Bytes appended before a refusal stay in the
        // vector, and the caller drops the whole state.
        if (error != std::errc() || end != digits + 2) return false;
        bytes.push_back(byte);
    }
    return true;
}

// A field's text; empty when it is missing or no text.
std::string TextField(const nlohmann::json& json, const char* key) {
    const auto field = json.find(key);
    return field != json.end() && field->is_string() ? field->get<std::string>() : std::string();
}

std::optional<EmulatedState> StateOfJson(const nlohmann::json& json, const EmulatedStateOwner& owner,
                                         std::string& problem) {
    auto fails = [&](std::string why) {
        problem = std::move(why);
        return std::nullopt;
    };
    if (!json.is_object() || TextField(json, "format") != kFormatName) return fails("not an emulated device's state");
    const auto version = json.find("version");
    // The type is asked before the value because JSON's 1.0 compares equal to 1 and would pass
    // otherwise.
    if (version == json.end() || !version->is_number_integer() || *version != kFormatVersion)
        return fails("a state of another format version (this program reads version " +
                     std::to_string(kFormatVersion) + ")");
    const std::string product = TextField(json, "product");
    if (product != owner.product)
        return fails("the state of " + (product.empty() ? std::string("no product") : "a " + product) +
                     ", not of a " + owner.product);

    EmulatedState state;
    const std::string mode = TextField(json, "mode");
    // "application" for a product without that mode falls to the else and is refused like an
    // unknown or missing mode.
    if (mode == kApplicationMode && owner.hasApplicationMode) state.applicationMode = true;
    else if (mode != kBootloaderMode) return fails("mode '" + mode + "' is none the " + owner.product + " has");
    const auto finished = json.find("finished");
    if (finished == json.end() || !finished->is_boolean()) return fails("'finished' is not true or false");
    state.finished = finished->get<bool>();
    const std::string release = TextField(json, "release");
    // The prefix is demanded here, so a bare "0115" is refused whatever ParseUnsigned accepts.
    if (!release.starts_with("0x") || !ParseUnsigned(release, 0xFFFF, state.release))
        return fails("'release' is not a 16-bit 0x number");
    const auto pages = json.find("flash");
    if (pages == json.end() || !pages->is_array() || pages->size() != owner.blockCount)
        return fails("'flash' does not hold the " + std::to_string(owner.blockCount) + " pages of a " + owner.product);
    // Pages are appended in array order, so a page's index gives its place in the flash.
    for (std::size_t page = 0; page < pages->size(); ++page) {
        const auto& text = (*pages)[page];
        if (!text.is_string() || !AppendHexBytes(text.get<std::string>(), EmulatedFlash::kPageSize, state.flash))
            return fails("page " + std::to_string(page) + " of 'flash' is not " +
                         std::to_string(EmulatedFlash::kPageSize) + " bytes in hex");
    }
    return state;
}

}  // namespace

std::string EmulatedStateText(const EmulatedStateOwner& owner, const EmulatedState& state) {
    // The ordered variant writes keys as they are inserted, which keeps the short header fields
    // ahead of the long flash array.
    nlohmann::ordered_json json;
    json["format"] = kFormatName;
    json["version"] = kFormatVersion;
    json["product"] = owner.product;
    json["mode"] = state.applicationMode ? kApplicationMode : kBootloaderMode;
    json["finished"] = state.finished;
    json["release"] = Hex16(state.release);
    auto pages = nlohmann::ordered_json::array();
    const std::span<const std::uint8_t> flash(state.flash);
    // The last slice is cut to what is left, as subspan must not reach past the end: 1300 bytes
    // give 512, 512 and 276.
    for (std::size_t offset = 0; offset < flash.size(); offset += EmulatedFlash::kPageSize)
        pages.push_back(HexLowerBytes(flash.subspan(offset, std::min(EmulatedFlash::kPageSize, flash.size() - offset))));
    json["flash"] = std::move(pages);
    return json.dump(1) + "\n";
}

std::optional<EmulatedState> ParseEmulatedState(std::string_view text, const EmulatedStateOwner& owner,
                                                std::string& problem) {
    // With exceptions turned off, malformed text comes back as a discarded value.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) {
        problem = "not an emulated device's state (no JSON)";
        return std::nullopt;
    }
    return StateOfJson(json, owner, problem);
}

// For 10 pages the bound is 10 * 512 * 4 + 65536 = 86016 bytes.
std::uintmax_t MaxEmulatedStateFileSize(const EmulatedStateOwner& owner) {
    // Each page is 1024 hex digits; twice that, and a header's room, holds
    // any indentation a person may give it.
    return owner.blockCount * EmulatedFlash::kPageSize * 4 + 64 * 1024;
}

LoadedEmulatedState LoadEmulatedState(const std::filesystem::path& file, const EmulatedStateOwner& owner) {
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    // Asked before the error, since a missing file may set the error code too, and it has to mean
    // a fresh start and not a problem.
    if (status.type() == std::filesystem::file_type::not_found) return {};
    if (error) return {std::nullopt, error.message()};
    if (!std::filesystem::is_regular_file(status)) return {std::nullopt, "not a regular file"};
    const std::uintmax_t largest = MaxEmulatedStateFileSize(owner);
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) return {std::nullopt, error.message()};
    // Bounds the buffer allocated below, which takes its size from the file.
    if (size > largest)
        return {std::nullopt, "larger than any state of a " + owner.product + " (" + std::to_string(size) +
                                  " bytes; at most " + std::to_string(largest) + ")"};
    std::ifstream in(file, std::ios::binary);
    if (!in) return {std::nullopt, "could not be opened: " + std::generic_category().message(errno)};
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    // A file that grew meanwhile is cut at the size checked; the parse then refuses it.
    if (in.bad()) return {std::nullopt, "could not be read"};
    // A file that shrank meanwhile sets eof and fail but not bad, so it gets this far; the cut
    // drops the buffer's unread zero bytes.
    text.resize(static_cast<std::size_t>(in.gcount()));
    LoadedEmulatedState loaded;
    loaded.state = ParseEmulatedState(text, owner, loaded.problem);
    return loaded;
}

std::filesystem::path EmulatedStateTarget(const std::filesystem::path& file) {
    std::filesystem::path target = file;
    // A bound as the system's own (ELOOP): a loop of links is not followed for ever.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        // A path that does not exist is no link either, so a dangling link resolves to the file a
        // save would create.
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(target, error)) || error) break;
        const std::filesystem::path next = std::filesystem::read_symlink(target, error);
        if (error) break;
        // A relative link counts from its own folder, not the working directory: /a/state leading
        // to ../b/s becomes /a/../b/s.
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

std::string SaveEmulatedState(const std::filesystem::path& file, const EmulatedStateOwner& owner,
                              const EmulatedState& state) {
    // Renaming onto a link would replace the link itself, so the links are followed first. The
    // temporary file lies beside the resolved target.
    const std::filesystem::path target = EmulatedStateTarget(file);
    const std::filesystem::path temporary = ProcessTemporaryPath(target);
    if (std::string problem = WriteWholeFile(temporary, EmulatedStateText(owner, state)); !problem.empty())
        return problem;
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) {
        // A separate code, so that the removal cannot overwrite the rename's reason.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return "'" + temporary.string() + "' could not be renamed: " + error.message();
    }
    return {};
}

OpenedEmulatedState OpenEmulatedState(const std::filesystem::path& file, const EmulatedStateOwner& owner) {
    // Locking the resolved target makes two runs that name one state through different links
    // compete for the same lock.
    EmulatedStateLockResult locked = LockEmulatedStateFile(EmulatedStateTarget(file));
    // Where no lock can be made (a folder that is missing or read-only),
    // no run can keep the state there either: the save says why.
    if (locked.inUse) return {nullptr, {std::nullopt, std::move(locked.problem)}};
    return {std::move(locked.lock), LoadEmulatedState(file, owner)};
}

void RestoreEmulatedState(EmulatedDeviceConfig& config, const EmulatedState& state, const EmulatedStateOwner& owner) {
    config.initialImage = state.flash;
    config.initialRelease = state.release;
    config.startsFinished = state.finished;
    // Either flag alone means the firmware runs. A finished device without an application mode
    // therefore starts absent, one with it starts present in that mode, and a state with neither
    // flag starts present in the bootloader.
    const bool runsFirmware = state.finished || state.applicationMode;
    config.startsInApplicationMode = runsFirmware && owner.hasApplicationMode;
    config.startsPresent = !runsFirmware || owner.hasApplicationMode;
}

}  // namespace updater
