// The hidraw adapter's reads and writes on real descriptors standing in for
// a node (a socket pair keeps each report whole, as hidraw does; a pipe
// hangs up as a removed device does), and through a fake of the calls where
// only a fake can fail on cue: each failure keeps the code of the call that
// failed and the system's text for it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <numeric>
#include <utility>
#include <vector>

#include "platform/linux_hidraw/hidraw_device.h"
#include "platform/linux_hidraw/hidraw_error.h"

namespace updater {
namespace {

// A path that exists, and one that does not: the node still there or gone.
constexpr const char* kNodePresent = "/dev/null";
constexpr const char* kNodeGone = "/dev/hidraw-unplugged";

TEST(HidrawError, TheKindComesFromErrnoUnlessTheNodeIsGone) {
    const struct {
        const char* name;
        int code;
        bool nodePresent;
        DeviceErrorKind kind;
        const char* text;
    } cases[] = {
        {"unplugged while open", ENODEV, true, DeviceErrorKind::kRemoved, "No such device"},
        {"usb shut down", ESHUTDOWN, true, DeviceErrorKind::kRemoved, "Cannot send after transport endpoint shutdown"},
        {"usbhid gave up the write", ETIMEDOUT, true, DeviceErrorKind::kTimedOut, "Connection timed out"},
        {"the device stalled the request", EPIPE, true, DeviceErrorKind::kRefused, "Broken pipe"},
        {"no permission", EACCES, true, DeviceErrorKind::kRefused, "Permission denied"},
        {"any other errno", EIO, true, DeviceErrorKind::kIo, "Input/output error"},
        {"an I/O error once the node vanished", EIO, false, DeviceErrorKind::kRemoved, "Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DeviceError error = HidrawError(c.code, c.nodePresent);
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.systemCode, c.code);
        EXPECT_EQ(error.systemText, c.text);
    }
    EXPECT_EQ(HidrawTimeout(true).kind, DeviceErrorKind::kTimedOut);
    EXPECT_EQ(HidrawTimeout(false).kind, DeviceErrorKind::kRemoved);
    const DeviceError shortWrite = HidrawShortWrite(10, 65, true);
    EXPECT_EQ(shortWrite.kind, DeviceErrorKind::kIo);
    EXPECT_EQ(shortWrite.systemCode, std::nullopt);
    EXPECT_EQ(shortWrite.systemText, "wrote 10 of 65 bytes");
}

TEST(HidrawError, AnOpenKeepsItsErrnoAndText) {
    const struct {
        int code;
        OpenErrorKind kind;
        const char* text;
    } cases[] = {
        {EACCES, OpenErrorKind::kPermissionDenied, "Permission denied"},
        {EPERM, OpenErrorKind::kPermissionDenied, "Operation not permitted"},
        {ENOENT, OpenErrorKind::kGone, "No such file or directory"},
        {ENODEV, OpenErrorKind::kGone, "No such device"},
        {EBUSY, OpenErrorKind::kBusy, "Device or resource busy"},
        {EIO, OpenErrorKind::kOther, "Input/output error"},
    };
    for (const auto& c : cases) {
        const OpenError error = HidrawOpenError(c.code);
        EXPECT_EQ(error.kind, c.kind) << c.text;
        EXPECT_EQ(error.systemCode, c.code) << c.text;
        EXPECT_EQ(error.systemText, c.text);
    }
}

// Two connected descriptors: [0] the adapter's, [1] the device's side. A
// socket pair keeps each report whole; a pipe hangs up when its writer goes.
struct Pair {
    enum Kind { kSocketPair, kPipe };
    explicit Pair(Kind kind) {
        const int made = kind == kSocketPair ? socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds)
                                             : pipe2(fds, O_CLOEXEC);
        EXPECT_EQ(made, 0);
    }
    ~Pair() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;
    // Hands the adapter's end over to the device, which closes it.
    int Take() { return std::exchange(fds[0], -1); }
    void CloseDeviceSide() { close(std::exchange(fds[1], -1)); }

    int fds[2] = {-1, -1};
};

// The bytes hidraw sees: a write is the whole report, report ID first; a
// read delivers the 64 data bytes, and the adapter puts the report ID 0 in
// front of them.
TEST(HidrawDevice, PutsTheReportOnTheWireAsHidrawTakesAndGivesIt) {
    Pair pair(Pair::kSocketPair);
    HidrawDevice device(pair.Take(), kNodePresent);
    HidReport out{};
    std::iota(out.begin(), out.end(), std::uint8_t{0});
    ASSERT_TRUE(device.WriteReport(out, 1000).Ok());
    std::uint8_t wire[128] = {};
    ASSERT_EQ(read(pair.fds[1], wire, sizeof wire), static_cast<ssize_t>(kReportSize));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), wire));

    std::uint8_t reply[kReportDataSize];
    std::iota(std::begin(reply), std::end(reply), std::uint8_t{0x80});
    ASSERT_EQ(write(pair.fds[1], reply, sizeof reply), static_cast<ssize_t>(sizeof reply));
    HidReport in;
    in.fill(0xEE);
    ASSERT_TRUE(device.ReadReport(in, 1000).Ok());
    EXPECT_EQ(in[0], 0);
    EXPECT_TRUE(std::equal(std::begin(reply), std::end(reply), in.begin() + 1));
}

// A write to a peer that is gone fails with the write's own errno (a real
// hidraw node raises no SIGPIPE; the socket would, so it is ignored here).
TEST(HidrawDevice, AWriteToAClosedPeerKeepsTheWritesErrno) {
    struct IgnoreSigpipe {
        IgnoreSigpipe() : previous(signal(SIGPIPE, SIG_IGN)) {}
        ~IgnoreSigpipe() { signal(SIGPIPE, previous); }
        sighandler_t previous;
    } ignore;
    Pair pair(Pair::kSocketPair);
    pair.CloseDeviceSide();
    HidrawDevice device(pair.Take(), kNodePresent);
    const DeviceStatus written = device.WriteReport(HidReport{}, 1000);
    ASSERT_FALSE(written.Ok());
    EXPECT_EQ(written.Error().kind, DeviceErrorKind::kRefused);
    EXPECT_EQ(written.Error().systemCode, EPIPE);
    EXPECT_EQ(written.Error().systemText, "Broken pipe");
}

// hidraw tells a removed device by hanging up the descriptor: poll succeeds
// and sets no errno, so the adapter names the removal's own code.
TEST(HidrawDevice, AHangupIsARemovalWithItsCode) {
    for (const char* node : {kNodePresent, kNodeGone}) {
        SCOPED_TRACE(node);
        Pair pair(Pair::kPipe);
        pair.CloseDeviceSide();
        HidrawDevice device(pair.Take(), node);
        HidReport in{};
        const DeviceStatus read = device.ReadReport(in, 1000);
        ASSERT_FALSE(read.Ok());
        EXPECT_EQ(read.Error().kind, DeviceErrorKind::kRemoved);
        EXPECT_EQ(read.Error().systemCode, ENODEV);
        EXPECT_EQ(read.Error().systemText, "No such device");
    }
}

// Nothing in time is a time-out with no system code: no call failed. Once
// the node is gone, the same silence is a removal.
TEST(HidrawDevice, NothingInTimeIsATimeOutUnlessTheNodeIsGone) {
    for (const char* node : {kNodePresent, kNodeGone}) {
        SCOPED_TRACE(node);
        Pair pair(Pair::kPipe);
        HidrawDevice device(pair.Take(), node);
        HidReport in{};
        const DeviceStatus read = device.ReadReport(in, 0);
        ASSERT_FALSE(read.Ok());
        EXPECT_EQ(read.Error().kind, node == kNodePresent ? DeviceErrorKind::kTimedOut : DeviceErrorKind::kRemoved);
        EXPECT_EQ(read.Error().systemCode, std::nullopt);
        EXPECT_EQ(read.Error().systemText, std::nullopt);
        EXPECT_FALSE(device.TakeWaitingReport(in));
    }
}

// The real calls, each of which fails once with `code` when it is the one
// named: a signal breaking in (EINTR) or an error of the call itself.
struct FailingOnce {
    enum Call { kWrite, kPoll, kRead } call;
    int code;
    int calls[3] = {};
    std::vector<int> pollTimeouts;

    HidrawCalls Calls() {
        HidrawCalls real = SystemHidrawCalls();
        return {
            [this, real](int fd, const void* data, std::size_t size) -> ssize_t {
                if (Fails(kWrite)) return -1;
                return real.write(fd, data, size);
            },
            [this, real](pollfd* fds, nfds_t count, int timeoutMs) {
                pollTimeouts.push_back(timeoutMs);
                if (Fails(kPoll)) return -1;
                return real.poll(fds, count, timeoutMs);
            },
            [this, real](int fd, void* data, std::size_t size) -> ssize_t {
                if (Fails(kRead)) return -1;
                return real.read(fd, data, size);
            },
        };
    }
    bool Fails(Call which) {
        if (which != call || calls[which]++ > 0) return false;
        errno = code;
        return true;
    }
};

TEST(HidrawDevice, AnInterruptedCallIsRetriedAndAFailedOneKeepsItsErrno) {
    const struct {
        const char* name;
        FailingOnce::Call call;
        int code;
        bool ok;
        DeviceErrorKind kind;
        const char* text;
    } cases[] = {
        {"write interrupted", FailingOnce::kWrite, EINTR, true, {}, nullptr},
        {"poll interrupted", FailingOnce::kPoll, EINTR, true, {}, nullptr},
        {"read interrupted", FailingOnce::kRead, EINTR, true, {}, nullptr},
        {"usbhid gave up the write", FailingOnce::kWrite, ETIMEDOUT, false, DeviceErrorKind::kTimedOut,
         "Connection timed out"},
        {"poll failed", FailingOnce::kPoll, ENOMEM, false, DeviceErrorKind::kIo, "Cannot allocate memory"},
        {"read failed", FailingOnce::kRead, EIO, false, DeviceErrorKind::kIo, "Input/output error"},
        {"read of a removed device", FailingOnce::kRead, ENODEV, false, DeviceErrorKind::kRemoved, "No such device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FailingOnce failing{c.call, c.code, {}, {}};
        Pair pair(Pair::kSocketPair);
        HidrawDevice device(pair.Take(), kNodePresent, failing.Calls());
        // The device's reply is there already: only the failing call can
        // make the exchange fail, and no wait is real.
        const std::uint8_t reply[kReportDataSize] = {0x42};
        ASSERT_EQ(write(pair.fds[1], reply, sizeof reply), static_cast<ssize_t>(sizeof reply));
        HidReport report{};
        DeviceStatus status = device.WriteReport(report, 1000);
        if (status.Ok()) status = device.ReadReport(report, 1000);
        EXPECT_EQ(status.Ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(report[1], 0x42);
            EXPECT_EQ(failing.calls[c.call], 2) << "tried again";
            // A poll tried again waits no longer than the time left.
            for (std::size_t i = 1; i < failing.pollTimeouts.size(); ++i)
                EXPECT_LE(failing.pollTimeouts[i], failing.pollTimeouts[i - 1]);
            continue;
        }
        ASSERT_FALSE(status.Ok());
        EXPECT_EQ(status.Error().kind, c.kind);
        EXPECT_EQ(status.Error().systemCode, c.code);
        EXPECT_EQ(status.Error().systemText, c.text);
    }
}

}  // namespace
}  // namespace updater
