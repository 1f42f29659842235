/*
 * Builds the messages for a run whose search or update stopped before flashing. The functions keep
 * no state and print nothing; each returns its text to the caller. Larger texts are made from
 * smaller ones: a holder's description goes into the "in use" phrase and from there into a whole
 * sentence, and the list of unopened interfaces joins the id and failure texts. The list builders
 * end each entry with a newline, while the single sentences carry none.
 */
#include "cli/search_texts.h"

#include "cli/device_columns.h"
#include "common/hex_text.h"

#include <cstdio>

#include "update/failure_place_text.h"

namespace updater::cli {

std::string NoDeviceText(const ProgramInfo& program) {
    // Only a product with a switch out of application mode is also looked for while it runs its
    // firmware, so only then may the text claim that both states were checked.
    if (program.hasBootloaderEntry)
        return "No " + program.product + " was found, neither in its bootloader (USB id 0079:1836) "
               "nor running its firmware.";
    return "No " + program.product + " in its bootloader was found (USB id 0079:1836).";
}

std::string NoDeviceAtText(const ProgramInfo& program, const std::string& path) {
    return "No " + program.product + " bootloader was found at " + path + ".";
}

std::string SeveralBootloadersText(const ProgramInfo& program) {
    return "Several " + program.product + " bootloaders are present; choose the one to update with --device PATH.";
}

std::string NoBootloaderAfterEntryText(const ProgramInfo& program) {
    return "The " + program.product + " was asked to restart into its bootloader, but the bootloader did not appear.";
}

std::string OtherBootloaderAfterEntryText(const ProgramInfo& program) {
    return "The " + program.product + " was asked to restart into its bootloader, but another bootloader answered.";
}

std::string LeftInBootloaderText(const ProgramInfo& program) {
    return "The " + program.product + " restarted into its bootloader for this update and stays there, its firmware "
           "unchanged: unplug it and plug it in again to start its firmware.";
}

std::string InterruptedInBootloaderText(const ProgramInfo& program) {
    return "Interrupted before the update began; the " + program.product + "'s firmware was not changed, but it "
           "was asked to restart into its bootloader and stays there: unplug it and plug it in again to start its "
           "firmware, or run the update again.";
}

std::string IdentityText(std::uint32_t identity) {
    char text[16];
    // The width of 2 is a minimum: 0x5 becomes "0x05", while 0x1BD keeps its three digits. The
    // longest 32-bit value takes 11 bytes with its terminator, so the buffer cannot cut it short.
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(identity));
    return text;
}

const DeviceProfile* ProductOfIdentity(std::uint32_t identity) {
    // The range is checked before the value is narrowed to a byte; otherwise 0x1BD would be cut to
    // 0xBD and could name a product that the device is not.
    return identity <= 0xFF ? FindProductByIdentity(static_cast<std::uint8_t>(identity)) : nullptr;
}

std::string FoundInsteadText(const ScanReport& report) {
    std::string text;
    for (const auto& refused : report.refused) {
        text += "  " + refused.path + ": ";
        // Without an identity there is nothing to look up, so the entry ends here, with the failed
        // report and its cause added only if an error was kept.
        if (!refused.identity) {
            text += "a bootloader that did not answer";
            if (refused.error)
                text += " (report " + std::to_string(refused.error->report) + ": " + FailureCauseText(*refused.error) + ")";
            text += "\n";
            continue;
        }
        const DeviceProfile* other = ProductOfIdentity(*refused.identity);
        const std::string identity = IdentityText(*refused.identity);
        text += other ? "the " + std::string(other->name) + "'s bootloader (identity " + identity + ")\n"
                      : "a bootloader of another product (identity " + identity + ")\n";
    }
    return text;
}

std::string HolderText(const std::optional<DeviceHolder>& holder) {
    // A holder can be present with neither program nor process known. Returning an empty text then
    // avoids a bare "()", and InUseByText relies on it to leave out the separating space as well.
    if (!holder || (!holder->program && !holder->process)) return "";
    std::string text = "(";
    if (holder->program) text += *holder->program;
    if (holder->program && holder->process) text += ", ";
    if (holder->process) text += "process " + std::to_string(*holder->process);
    return text + ")";
}

std::string InUseByText(const std::optional<DeviceHolder>& holder) {
    const std::string who = HolderText(holder);
    return "in use by another program" + (who.empty() ? "" : " " + who);
}

std::string DeviceInUseText(const ProgramInfo& program, const ScanReport::Unopened& inUse) {
    return "The " + program.product + " at " + inUse.path + " is " + InUseByText(inUse.error.holder) +
           ". Close it and run again.";
}

std::string IdsText(const std::optional<HidIds>& ids) {
    if (!ids) return "????:????";
    return UsbIdsText(ids->vendorId, ids->productId);
}

std::string OpenFailureText(const OpenError& error) {
    std::string text = DescribeOpenError(error);
    // With neither a system text nor a code, the fixed text stands alone, without a dangling
    // colon.
    if (!error.systemText && !error.systemCode) return text;
    text += ": ";
    if (error.systemText) text += *error.systemText;
    // The code goes in brackets only when it follows a text: "Input/output error (code 5)" with
    // both, plain "code 5" without the text.
    if (error.systemCode)
        text += (error.systemText ? " (code " : "code ") + std::to_string(*error.systemCode) + (error.systemText ? ")" : "");
    return text;
}

std::string UnopenedText(const std::vector<ScanReport::Unopened>& unopened) {
    std::string text;
    for (const auto& u : unopened)
        text += "  " + PathAndPlace(u.path, u.location) + "  " + IdsText(u.ids) + "  " + OpenFailureText(u.error) + "\n";
    return text;
}

}  // namespace updater::cli
