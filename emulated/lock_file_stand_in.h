// Another program's lock on the emulated devices, played by a file, for the
// demos driven from outside: while the file exists, every open and claim is
// refused as a lock held elsewhere (kBusy, nothing sent), with the holder
// its first line names ("PROGRAM PROCESS", "-" where unknown; an empty file
// names nobody). Removing the file is the other program's end.
#pragma once

#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "device/hid_bus.h"

namespace updater {

class LockFileStandIn final : public HidBus {
public:
    LockFileStandIn(HidBus& inner, std::filesystem::path lockFile) : m_inner(inner), m_lockFile(std::move(lockFile)) {}

    void BeginScan(std::span<const HidIds> only) override { m_inner.BeginScan(only); }
    std::optional<HidInterfaceInfo> InterfaceAt(std::size_t index) override { return m_inner.InterfaceAt(index); }

    HidDeviceHandle Open(const HidInterfaceInfo& info, OpenError& error) override {
        if (Refused(error)) return nullptr;
        return m_inner.Open(info, error);
    }
    PlaceClaimHandle ClaimPlace(const HidInterfaceInfo& info, OpenError& error) override {
        if (Refused(error)) return nullptr;
        return m_inner.ClaimPlace(info, error);
    }

private:
    bool Refused(OpenError& error) const {
        std::ifstream file(m_lockFile);
        if (!file) return false;
        std::string line;
        std::getline(file, line);
        std::istringstream words(line);
        std::string program, process;
        words >> program >> process;
        DeviceHolder holder;
        if (!program.empty() && program != "-") holder.program = program;
        std::int64_t id = 0;
        if (std::from_chars(process.data(), process.data() + process.size(), id).ec == std::errc{} && !process.empty())
            holder.process = id;
        error = OpenError(OpenErrorKind::kBusy);
        error.holder = std::move(holder);
        return true;
    }

    HidBus& m_inner;
    std::filesystem::path m_lockFile;
};

}  // namespace updater
