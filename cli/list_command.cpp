#include "cli/list_command.h"

#include <algorithm>

#include "cli/device_session.h"
#include "cli/exit_codes.h"
#include "cli/fault_option.h"
#include "cli/list_printers.h"
#include "cli/given_options.h"
#include "device/bootloader_protocol.h"
#include "device/bootloaders_present.h"

namespace updater::cli {

namespace {

void AddOptions(CLI::App& app, GivenOptions& given, const ProgramInfo& program) {
    AddDeviceOptions(app, given, program);
    AddUpdateOptions(app, given, false);
    given.Flag(app, "--all", "Also show every HID interface examined, with its ids");
}

std::string Footer(const ProgramInfo& program) {
    return FaultHelp({program.blockCount, program.hasBootloaderEntry}, FaultScope::kLookOnly) +
           "\nExit status:\n"
           "  0  a device of this product is present\n"
           "  2  usage error\n"
           "  3  no device of this product was found\n";
}

std::string RefuseOptions(const GivenOptions& given) {
    if (given.Given("--allow-downgrade")) return "--allow-downgrade applies to update only; list installs nothing";
    if (given.Given("--wait")) return "--wait applies to update only; list looks once";
    if (given.Given("--device")) return "--device applies to update and history only; list shows every device";
    return {};
}

// Looks at the parsed faults, not at the option, so write:5 passes while checksum:0 is refused.
// The two sets belong to the kinds that FaultScope::kLookOnly hides from the help, so both places
// must change together.
std::string RefuseFaults(const EmulatedFaults& faults) {
    if (!faults.wrongChecksumBlock.empty() || !faults.ignoredEntryRequests.empty())
        return "list flashes nothing and asks for no bootloader: checksum and entry faults apply to update only";
    return {};
}

// Every bootloader of this product, with the release it reported.
void FindBootloaders(DeviceSession& session, std::uint8_t identityByte, ListReport& list) {
    list.bootloaders = FindEveryBootloader(session.Link(), identityByte, nullptr, &list.scan, true);
}

// Every device running the product's firmware; those that could not be
// opened join the bootloader scan's.
void FindApplicationMode(DeviceSession& session, const ApplicationModeSwitch& applicationMode, ListReport& list) {
    ScanReport appReport;
    DeviceMatch app;
    const HidIdSet ids = applicationMode.ApplicationModeIds();
    app.ids = ids;
    app.collectAll = true;
    // The scan takes a handle to fill, but the devices listed are read from appReport.
    HidDeviceHandle appDevice;
    ScanForDevice(session.Bus(), appDevice, app, &appReport);
    for (const auto& examined : appReport.examined)
        if (examined.matched) list.applicationMode.push_back(examined);
    // An unopened device is added only if its ids are known and are application-mode ids; without
    // this test, unrelated hardware would be listed.
    for (const auto& unopened : appReport.unopened)
        if (unopened.ids && ids.Contains(*unopened.ids)) list.scan.unopened.push_back(unopened);
}

// Those another program holds are in use, not unopened: shown as present,
// their release unknown. Where ids need an open to be told, an interface in
// use is counted once, as a bootloader.
void SortOutInUse(const ApplicationModeSwitch* applicationMode, ListReport& list) {
    std::vector<ScanReport::Unopened> unopened;
    const auto listed = [&](const std::string& path) {
        for (const auto* inUse : {&list.bootloadersInUse, &list.applicationModeInUse})
            if (std::any_of(inUse->begin(), inUse->end(), [&](const ScanReport::Unopened& u) { return u.path == path; }))
                return true;
        return false;
    };
    for (auto& u : list.scan.unopened) {
        if (LockedByAnotherProgram(u.error) && listed(u.path)) continue;
        if (LockedByAnotherProgram(u.error) && (!u.ids || *u.ids == kBootloaderIds))
            list.bootloadersInUse.push_back(std::move(u));
        else if (LockedByAnotherProgram(u.error) && applicationMode &&
                 applicationMode->ApplicationModeIds().Contains(*u.ids))
            list.applicationModeInUse.push_back(std::move(u));
        else
            unopened.push_back(std::move(u));
    }
    list.scan.unopened = std::move(unopened);
}

int Run(CommandRun& run) {
    ListReport list;
    FindBootloaders(run.session, run.product.profile.identityByte, list);
    const ApplicationModeSwitch* applicationMode = run.session.ApplicationMode();
    if (applicationMode) {
        list.hasApplicationMode = true;
        list.entryRequestIsSample = applicationMode->EntryRequestIsSample();
        FindApplicationMode(run.session, *applicationMode, list);
    }
    SortOutInUse(applicationMode, list);
    const bool nonePresent = list.bootloaders.empty() && list.applicationMode.empty() &&
                             list.bootloadersInUse.empty() && list.applicationModeInUse.empty();
    list.exitStatus = nonePresent ? kExitNoDevice : kExitOk;
    if (run.resultClaimed.exchange(true)) return list.exitStatus;
    if (run.options.json) {
        PrintListJson(run.program, run.product.package, list, run.options.listAll);
    } else {
        PrintListText(run.program, list, run.options.listAll);
    }
    return list.exitStatus;
}

}  // namespace

Command ListCommand() {
    return {"list", "Show the devices of this product that are present", AddOptions, Footer, RefuseOptions,
            RefuseFaults, Run};
}

}  // namespace updater::cli
