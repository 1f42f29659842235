// The Linux bus's device locks, with real flock on a made-up sysfs tree and
// on plain files standing in for hidraw nodes. Another program is a forked
// child (locks are the process's, so only a child shows what another
// program meets) or, where one process is enough, another open of the same
// file, with which flock conflicts as it does across processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/linux_hidraw/hidraw_hid_bus.h"
#include "platform/linux_hidraw/lock_holder.h"
#include "platform/linux_hidraw/place_lock.h"
#include "tests/support/fake_usb_sysfs.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

// What an open or claim came to, in a form a child can hand back.
std::string Outcome(bool done, const OpenError& error) {
    if (done) return "taken";
    std::string text = error.kind == OpenErrorKind::kBusy   ? "busy"
                       : error.kind == OpenErrorKind::kGone ? "gone"
                                                            : "other";
    if (error.systemCode) text += " code " + std::to_string(*error.systemCode);
    if (error.holder && error.holder->program) text += " by " + *error.holder->program;
    if (error.holder && error.holder->process) text += " process " + std::to_string(*error.holder->process);
    return text;
}

std::string OpenOutcome(HidBus& bus, const HidInterfaceInfo& info, HidDeviceHandle* keep = nullptr) {
    OpenError error;
    HidDeviceHandle device = bus.Open(info, error);
    const std::string outcome = Outcome(device != nullptr, error);
    if (keep) *keep = std::move(device);
    return outcome;
}

std::string ClaimOutcome(HidBus& bus, const HidInterfaceInfo& info, PlaceClaimHandle* keep = nullptr) {
    OpenError error;
    PlaceClaimHandle claim = bus.ClaimPlace(info, error);
    const std::string outcome = Outcome(claim != nullptr, error);
    if (keep) *keep = std::move(claim);
    return outcome;
}

// Runs `body` in a forked child and returns what it gave back. The child
// ends with _exit: nothing of this process's teardown runs twice.
std::string InChild(const std::function<std::string()>& body) {
    int channel[2];
    if (pipe(channel) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const std::string said = body();
        (void)!write(channel[1], said.data(), said.size());
        _exit(0);
    }
    close(channel[1]);
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return said;
}

// Whether another open of `path` could lock it now: nobody holds it.
bool Free(const fs::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// This process as a holder is described: its program's name is argv[0]'s.
std::string HeldByUs(pid_t process = getpid()) {
    return "busy code " + std::to_string(EWOULDBLOCK) + " by " + program_invocation_short_name + " process " +
           std::to_string(process);
}

// A receiver at usb:1-2.3, its node a plain file, on a fresh sysfs tree.
class DeviceLocks : public ::testing::Test {
protected:
    DeviceLocks()
        : bus(sysfs.Sys().string()),
          receiver(sysfs.AddHid("1-2.3", "0003:2F24:0052.0007", "hidraw5")),
          port(sysfs.AddPort("1-2.3")) {}

    FakeUsbSysfs sysfs;
    HidrawHidBus bus;
    HidInterfaceInfo receiver;
    fs::path port;
};

TEST_F(DeviceLocks, ASecondOpenOfALockedNodeIsRefusedAsBusyWithItsHolderAndNothingWritten) {
    HidInterfaceInfo nodeOnly = receiver;
    nodeOnly.location.clear();
    for (const HidInterfaceInfo& info : {nodeOnly, receiver}) {
        SCOPED_TRACE(info.location);
        HidDeviceHandle first;
        ASSERT_EQ(OpenOutcome(bus, info, &first), "taken");
        // Another thread of this program on the same node, and another
        // program: both find it busy and are told who has it.
        EXPECT_EQ(OpenOutcome(bus, info), HeldByUs());
        EXPECT_EQ(InChild([&] {
                      HidrawHidBus other(sysfs.Sys().string());
                      return OpenOutcome(other, info);
                  }),
                  HeldByUs());
        EXPECT_EQ(fs::file_size(info.path), 0u);
        first.reset();
        EXPECT_EQ(InChild([&] {
                      HidrawHidBus other(sysfs.Sys().string());
                      return OpenOutcome(other, info);
                  }),
                  "taken");
    }
}

// The receiver switched into its bootloader: gone from the HID bus, and a
// bootloader with other ids and another node in its place. The program that
// claimed the place keeps it; another one, scanning afresh, is refused there
// before its node is even opened.
TEST_F(DeviceLocks, AClaimKeepsThePlaceFromAnotherProgramAcrossTheSwitch) {
    PlaceClaimHandle claim;
    ASSERT_EQ(ClaimOutcome(bus, receiver, &claim), "taken");
    sysfs.RemoveHid("0003:2F24:0052.0007");
    const HidInterfaceInfo bootloader = sysfs.AddHid("1-2.3", "0003:0079:1836.0008", "hidraw6");

    // Its scan finds the bootloader's node ("/dev/hidraw6", not there on
    // this machine: an open that got that far would find it gone), or the
    // stand-in file of it.
    const auto otherProgram = [&](bool standIn) {
        HidrawHidBus other(sysfs.Sys().string());
        other.BeginScan({});
        const auto found = other.InterfaceAt(0);
        if (!found || found->location != "usb:1-2.3") return std::string("not found at its place");
        HidInterfaceInfo info = *found;
        if (standIn) info.path = bootloader.path;
        return OpenOutcome(other, info) + "; " + ClaimOutcome(other, info);
    };
    EXPECT_EQ(InChild([&] { return otherProgram(false); }), HeldByUs() + "; " + HeldByUs());

    // This program's own open under its claim, and a second claim, go
    // through; the place stays held while any of them lives.
    HidDeviceHandle device;
    PlaceClaimHandle again;
    EXPECT_EQ(OpenOutcome(bus, bootloader, &device), "taken");
    EXPECT_EQ(ClaimOutcome(bus, bootloader, &again), "taken");
    claim.reset();
    again.reset();
    EXPECT_FALSE(Free(port));
    device.reset();
    EXPECT_TRUE(Free(port));
    EXPECT_EQ(InChild([&] { return otherProgram(true); }), "taken; taken");
}

// A program killed or crashed holds nothing: its locks are its open files,
// which the kernel closes when it ends, however it ends.
TEST_F(DeviceLocks, LocksDieWithTheProcess) {
    const std::string child = InChild([&] {
        HidrawHidBus other(sysfs.Sys().string());
        PlaceClaimHandle claim;
        HidDeviceHandle device;
        const std::string outcome = ClaimOutcome(other, receiver, &claim) + ", " + OpenOutcome(other, receiver, &device);
        // Let go of neither: the process ends holding both.
        (void)claim.release();
        (void)device.release();
        return outcome + (Free(port) || Free(receiver.path) ? ", not held" : ", held");
    });
    EXPECT_EQ(child, "taken, taken, held");
    EXPECT_TRUE(Free(port));
    EXPECT_TRUE(Free(receiver.path));
    HidDeviceHandle device;
    EXPECT_EQ(OpenOutcome(bus, receiver, &device), "taken");
}

// However an open fails, it leaves the place and the node as it found them,
// and no descriptor behind.
TEST_F(DeviceLocks, AFailedOpenLeaksNoLock) {
    HidInterfaceInfo gone = receiver;
    gone.path = sysfs.NodeFile("hidraw99");
    const struct {
        const char* what;
        HidInterfaceInfo info;
        std::optional<fs::path> lockedElsewhere;
        std::string outcome;
    } cases[] = {
        {"the node is gone", gone, std::nullopt, "gone code " + std::to_string(ENOENT)},
        {"another program has the node", receiver, receiver.path, HeldByUs()},
        {"another program has the place", receiver, port, HeldByUs()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int elsewhere = c.lockedElsewhere ? open(c.lockedElsewhere->c_str(), O_RDONLY | O_CLOEXEC) : -1;
        if (c.lockedElsewhere) {
            ASSERT_EQ(flock(elsewhere, LOCK_EX | LOCK_NB), 0);
        }
        const std::size_t descriptors = OpenDescriptors();
        EXPECT_EQ(OpenOutcome(bus, c.info), c.outcome);
        EXPECT_EQ(OpenDescriptors(), descriptors);
        if (elsewhere >= 0) close(elsewhere);
        EXPECT_TRUE(Free(port));
        EXPECT_TRUE(Free(receiver.path));
    }
}

// A hold taken again lets go of the place it had first.
TEST_F(DeviceLocks, AHoldTakenAgainLetsGoOfItsFirstPlace) {
    const fs::path other = sysfs.AddPort("1-2.4");
    PlaceHold hold;
    OpenError error;
    ASSERT_TRUE(PlaceLockTable::OfProcess().Acquire(fs::canonical(port), "/proc", hold, error));
    ASSERT_TRUE(PlaceLockTable::OfProcess().Acquire(fs::canonical(other), "/proc", hold, error));
    EXPECT_TRUE(Free(port));
    EXPECT_FALSE(Free(other));
    hold = PlaceHold();
    EXPECT_TRUE(Free(other));
}

// Several devices updated from several threads at one place: the claim and
// the opens share the process's lock and never refuse each other, however
// their takes and releases interleave.
TEST_F(DeviceLocks, ThreadsOfOneProgramShareItsPlace) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    std::vector<HidInterfaceInfo> nodes;
    for (int i = 0; i < kThreads; ++i) {
        HidInterfaceInfo info = receiver;
        info.path = sysfs.NodeFile("hidraw" + std::to_string(20 + i));
        std::ofstream(info.path).flush();
        nodes.push_back(info);
    }
    std::vector<std::string> refusals[kThreads];
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < kRounds; ++round) {
                PlaceClaimHandle claim;
                const std::string claimed = i % 2 ? ClaimOutcome(bus, nodes[i], &claim) : "taken";
                const std::string opened = OpenOutcome(bus, nodes[i]);
                if (claimed != "taken") refusals[i].push_back(claimed);
                if (opened != "taken") refusals[i].push_back(opened);
            }
        });
    for (auto& thread : threads) thread.join();
    for (const auto& refused : refusals) EXPECT_EQ(refused, std::vector<std::string>{});
    EXPECT_TRUE(Free(port));
}

// /proc/locks as the kernel prints it, on a made-up /proc: the holder of
// the flock on a real file, found by its device and inode.
class LockHolderTable : public ::testing::Test {
protected:
    LockHolderTable() : proc(sysfs.root / "proc") {
        fs::create_directories(proc);
        file = sysfs.NodeFile("hidraw3");
        std::ofstream(file).flush();
        fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status{};
        fstat(fd, &status);
        char where[64];
        std::snprintf(where, sizeof where, "%02x:%02x:%llu", major(status.st_dev), minor(status.st_dev),
                      static_cast<unsigned long long>(status.st_ino));
        ours = where;
        std::snprintf(where, sizeof where, "%02x:%02x:%llu", major(status.st_dev), minor(status.st_dev),
                      static_cast<unsigned long long>(status.st_ino + 1));
        otherInode = where;
        std::snprintf(where, sizeof where, "%02x:%02x:%llu", major(status.st_dev) + 1, minor(status.st_dev),
                      static_cast<unsigned long long>(status.st_ino));
        otherDevice = where;
    }
    ~LockHolderTable() override { close(fd); }

    void Write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    FakeUsbSysfs sysfs;
    fs::path proc;
    std::string file;
    int fd = -1;
    std::string ours, otherInode, otherDevice;
};

TEST_F(LockHolderTable, TheHolderIsTheFlockOnTheFileWithItsProgramWhereTheSystemTellsIt) {
    const std::string cmdline = std::string("/usr/bin/receiver_updater\0--device\0usb:1-2\0", 43);
    const struct {
        const char* what;
        std::string locks;
        std::optional<std::string> cmdline, comm;
        DeviceHolder holder;
    } cases[] = {
        {"present", "1: FLOCK  ADVISORY  WRITE 4711 " + ours + " 0 EOF\n", cmdline, "receiver_update\n",
         {"receiver_updater", 4711}},
        {"behind other locks and a waiter",
         "1: POSIX  ADVISORY  WRITE 12 " + ours + " 0 EOF\n2: FLOCK  ADVISORY  WRITE 13 " + otherInode +
             " 0 EOF\n3: FLOCK  ADVISORY  WRITE 14 " + otherDevice + " 0 EOF\n4: FLOCK  ADVISORY  WRITE 4711 " +
             ours + " 0 EOF\n4: -> FLOCK  ADVISORY  WRITE 15 " + ours + " 0 EOF\n",
         cmdline, std::nullopt, {"receiver_updater", 4711}},
        {"absent", "", cmdline, std::nullopt, {}},
        {"on another inode only", "1: FLOCK  ADVISORY  WRITE 4711 " + otherInode + " 0 EOF\n", cmdline,
         std::nullopt, {}},
        {"on another device only", "1: FLOCK  ADVISORY  WRITE 4711 " + otherDevice + " 0 EOF\n", cmdline,
         std::nullopt, {}},
        {"a process of another namespace", "1: FLOCK  ADVISORY  WRITE 0 " + ours + " 0 EOF\n", cmdline,
         std::nullopt, {}},
        {"cmdline unreadable: comm", "1: FLOCK  ADVISORY  WRITE 4711 " + ours + " 0 EOF\n", std::nullopt,
         "receiver_update\n", {"receiver_update", 4711}},
        {"cmdline empty: comm", "1: FLOCK  ADVISORY  WRITE 4711 " + ours + " 0 EOF\n", "", "receiver_update\n",
         {"receiver_update", 4711}},
        {"its /proc hidden", "1: FLOCK  ADVISORY  WRITE 4711 " + ours + " 0 EOF\n", std::nullopt, std::nullopt,
         {std::nullopt, 4711}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(proc);
        Write(proc / "locks", c.locks);
        if (c.cmdline) Write(proc / "4711/cmdline", *c.cmdline);
        if (c.comm) Write(proc / "4711/comm", *c.comm);
        EXPECT_EQ(FlockHolder(proc.string(), fd), c.holder);
    }
    // No /proc at all.
    fs::remove_all(proc);
    EXPECT_EQ(FlockHolder(proc.string(), fd), DeviceHolder{});
}

}  // namespace
}  // namespace updater
