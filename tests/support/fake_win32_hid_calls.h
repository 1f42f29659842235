// A fake of the Win32 HID adapter's system calls, for its tests on any
// host.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/win32_hid/hid_calls.h"
#include "platform/win32_hid/win32_hid_bus.h"

namespace updater::win32 {

// The named kernel objects every process of one fake system sees: events
// with how many handles each process has open on them, and records.
struct FakeObjectSpace {
    std::map<std::string, int> events;  // name -> open handles, of all processes
    std::map<std::string, std::vector<std::uint8_t>> records;
    std::map<std::string, int> recordHandles;
    // Names whose event another user made and this one may not open.
    std::set<std::string> deniedEvents;
    // A system error every event's creation fails with (0: none).
    std::uint32_t eventError = 0;
    // Namespaces ("Global", "Local") where this user may not make a record.
    std::set<std::string> recordRefused;
};

// The system as the adapter sees it, for one process: a list of present
// interfaces, with what opening and reading each one does, the device tree,
// and the named objects shared with other processes. Checks the use of sets
// and handles.
class FakeHidCalls final : public HidCalls {
public:
    struct Interface {
        std::string path;
        std::uint32_t openError = 0;  // 0: opens
        std::optional<HidIds> ids;    // nothing: HidD_GetAttributes fails
        std::string instanceId = {};  // its device node
    };
    struct Node {
        std::optional<std::string> parent;  // nothing: CM_Get_Parent fails
        std::vector<std::string> locationPaths;
    };
    std::vector<Interface> interfaces;
    std::map<std::string, Node> nodes;  // by instance id
    std::shared_ptr<FakeObjectSpace> space = std::make_shared<FakeObjectSpace>();
    std::uint32_t processId = 4711;
    std::string programName = "receiver_updater";
    bool classDevsFail = false;
    std::optional<std::uint32_t> detailFailsAt;
    // Transfers: how many bytes move, or nothing for a failure or time-out.
    std::optional<std::size_t> writeResult = kReportSize;
    std::optional<std::size_t> readResult = kReportSize;
    std::uint32_t transferError = kErrorTimeout;  // GetLastError of a failed transfer
    std::uint8_t readFill = 0x5A;
    bool stringResult = true;

    std::optional<DeviceInfoSet> GetHidClassDevs() override {
        if (classDevsFail) return std::nullopt;
        auto* set = reinterpret_cast<DeviceInfoSet>(++m_lastSet);
        liveSets.insert(set);
        ++setsBuilt;
        return set;
    }
    std::optional<InterfaceEntry> InterfaceAt(DeviceInfoSet set, std::uint32_t index) override {
        EXPECT_TRUE(liveSets.count(set)) << "enumerated a set that is not alive";
        if (index >= interfaces.size() || index == detailFailsAt) return std::nullopt;
        return InterfaceEntry{interfaces[index].path, interfaces[index].instanceId};
    }
    void DestroyDeviceInfoList(DeviceInfoSet set) override {
        EXPECT_EQ(liveSets.erase(set), 1u) << "destroyed a set that is not alive";
    }
    std::optional<HidIds> QueryIds(const std::string& path) override {
        EXPECT_TRUE(liveSets.empty()) << "opened an interface while a set is alive";
        ++queried;
        for (const auto& interface : interfaces)
            if (interface.path == path) return interface.ids;
        return std::nullopt;
    }
    std::optional<FileHandle> OpenPath(const std::string& path, std::uint32_t& error) override {
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < interfaces.size(); ++i) {
            if (interfaces[i].path != path) continue;
            if (interfaces[i].openError != 0) {
                error = interfaces[i].openError;
                return std::nullopt;
            }
            auto* file = reinterpret_cast<FileHandle>(++m_lastHandle);
            openHandles[file] = i;
            ++opened;
            log.push_back("open " + path);
            return file;
        }
        error = kErrorFileNotFound;
        return std::nullopt;
    }
    std::optional<HidIds> GetAttributes(FileHandle file) override { return InterfaceOf(file).ids; }
    std::optional<std::size_t> Write(FileHandle file, std::span<const std::uint8_t> data, std::uint32_t timeoutMs,
                                     std::uint32_t& error) override {
        InterfaceOf(file);
        written.assign(data.begin(), data.end());
        writeTimeoutMs = timeoutMs;
        if (!writeResult) error = transferError;
        return writeResult;
    }
    std::optional<std::size_t> Read(FileHandle file, std::span<std::uint8_t> data, std::uint32_t timeoutMs,
                                    std::uint32_t& error) override {
        InterfaceOf(file);
        readSize = data.size();
        readTimeoutMs = timeoutMs;
        if (readResult) std::fill(data.begin(), data.end(), readFill);
        else error = transferError;
        return readResult;
    }
    std::string ErrorText(std::uint32_t code) override { return "system text " + std::to_string(code); }
    bool GetIndexedString(FileHandle file, std::uint32_t stringIndex, std::span<std::uint8_t> buffer) override {
        InterfaceOf(file);
        stringRequests.emplace_back(stringIndex, buffer.size());
        return stringResult;
    }
    void CloseFile(FileHandle file) override {
        std::lock_guard lock(m_mutex);
        EXPECT_EQ(openHandles.erase(file), 1u) << "closed a handle that is not open";
        log.push_back("close file");
    }

    std::optional<std::string> ParentInstance(const std::string& instanceId) override {
        ++treeCalls;
        auto node = nodes.find(instanceId);
        return node == nodes.end() ? std::nullopt : node->second.parent;
    }
    std::vector<std::string> LocationPaths(const std::string& instanceId) override {
        ++treeCalls;
        auto node = nodes.find(instanceId);
        return node == nodes.end() ? std::vector<std::string>{} : node->second.locationPaths;
    }
    NamedObject CreateNamedEvent(const std::string& name) override {
        std::lock_guard lock(m_mutex);
        log.push_back("event " + name);
        if (space->eventError != 0) return {NamedObjectOutcome::kFailed, nullptr, space->eventError};
        if (space->deniedEvents.count(name)) return {NamedObjectOutcome::kFailed, nullptr, kErrorAccessDenied};
        if (space->events[name]++ > 0) {
            --space->events[name];  // its handle closed at once
            return {NamedObjectOutcome::kExisted, nullptr, 0};
        }
        auto* handle = reinterpret_cast<FileHandle>(++m_lastHandle);
        openObjects[handle] = name;
        return {NamedObjectOutcome::kCreated, handle, 0};
    }
    std::optional<FileHandle> PublishRecord(const std::string& name, std::span<const std::uint8_t> bytes) override {
        std::lock_guard lock(m_mutex);
        if (space->recordRefused.count(name.substr(0, name.find('\\')))) return std::nullopt;
        space->records[name].assign(bytes.begin(), bytes.end());
        ++space->recordHandles[name];
        auto* handle = reinterpret_cast<FileHandle>(++m_lastHandle);
        openObjects[handle] = name;
        return handle;
    }
    std::optional<std::vector<std::uint8_t>> ReadRecord(const std::string& name, std::size_t size) override {
        std::lock_guard lock(m_mutex);
        auto record = space->records.find(name);
        if (record == space->records.end()) return std::nullopt;
        std::vector<std::uint8_t> bytes(record->second);
        bytes.resize(size);
        return bytes;
    }
    void CloseObject(FileHandle object) override {
        std::lock_guard lock(m_mutex);
        auto open = openObjects.find(object);
        if (open == openObjects.end()) {
            ADD_FAILURE() << "closed an object that is not open";
            return;
        }
        const std::string name = open->second;
        openObjects.erase(open);
        log.push_back("close " + name);
        if (auto event = space->events.find(name); event != space->events.end()) {
            if (--event->second == 0) space->events.erase(event);
        } else if (--space->recordHandles[name] == 0) {
            space->recordHandles.erase(name);
            space->records.erase(name);
        }
    }
    std::uint32_t ProcessId() override { return processId; }
    std::string ProgramName() override { return programName; }

    const Interface& InterfaceOf(FileHandle file) {
        auto found = openHandles.find(file);
        EXPECT_NE(found, openHandles.end()) << "used a handle that is not open";
        return found == openHandles.end() ? interfaces.at(0) : interfaces.at(found->second);
    }

    std::set<DeviceInfoSet> liveSets;
    std::map<FileHandle, std::size_t> openHandles;  // handle -> interface index
    int setsBuilt = 0;
    int opened = 0;   // for reading and writing
    int queried = 0;  // without access rights, for the ids
    std::vector<std::uint8_t> written;
    std::uint32_t writeTimeoutMs = 0;
    std::size_t readSize = 0;
    std::uint32_t readTimeoutMs = 0;
    std::vector<std::pair<std::uint32_t, std::size_t>> stringRequests;
    std::map<FileHandle, std::string> openObjects;  // events and records -> name
    int treeCalls = 0;
    // Named objects made and interfaces opened, in order.
    std::vector<std::string> log;

private:
    // Opening and closing may come from several threads.
    std::recursive_mutex m_mutex;
    std::uintptr_t m_lastSet = 0x1000;
    std::uintptr_t m_lastHandle = 0x2000;
};

}  // namespace updater::win32
