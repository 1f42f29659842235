// usb_front: the emulated device behind QEMU's usb-redir, for the
// end-to-end tests through a real Linux USB and HID stack.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>

#include "common/system_clock.h"
#include "emulated/emulated_device.h"
#include "firmware/device_profile.h"
#include "firmware/packaged_firmware.h"
#include "tests/e2e_usb/usb_front/front_options.h"
#include "tests/e2e_usb/usb_front/redir_session.h"
#include "tests/e2e_usb/usb_front/usb_device_front.h"

namespace {

using namespace updater;
using namespace updater::e2e;

// Serves the emulated device to one usb-redir peer over a Unix socket, from option parsing to exit
// code. The options decide the device's configuration, its optional replug and the ids the front
// shows; a session then carries traffic between the socket and that front until the peer closes or
// a stop is requested. The stop flag is what signal handling shares with the rest: the handler
// sets it, and both the accept loop and the session receive it. The trace and the timing figures
// are written after the session, even if no peer ever connected.
std::atomic<bool> stopRequested{false};

void OnSignal(int) { stopRequested.store(true); }

struct ProductData {
    const DeviceProfile& profile;
    const FirmwarePackage& package;
};

EmulatedDeviceConfig ConfigFor(const ProductData& product, const FrontOptions& options) {
    const auto& package = product.package;
    EmulatedDeviceConfig config;
    config.identityByte = options.identityByte.value_or(product.profile.identityByte);
    config.blockCount = product.profile.blockCount;
    // Without an explicit release the device claims one below the package's: 0x0116 in the package
    // gives 0x0115. The mask keeps 16 bits, so release 0 wraps to 0xFFFF.
    HoldPackageImage(config, package, options.deviceRelease.value_or((package.fileRelease - 1) & 0xFFFF));
    config.faults = options.faults;
    config.startsInApplicationMode = options.start == StartMode::kApplication;
    return config;
}

// Listens on `path` and waits for QEMU to connect; -1 when stopped or failed.
int AcceptQemu(const std::string& path) {
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must be shorter than sun_path, which leaves at least one byte of the zeroed array
    // as its terminator.
    if (listener < 0 || path.size() >= sizeof address.sun_path) return -1;
    std::copy(path.begin(), path.end(), address.sun_path);
    // A socket file left by an earlier run would make bind fail with "address in use".
    unlink(path.c_str());
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0) {
        std::perror("usb_front: listen");
        close(listener);
        return -1;
    }
    int connection = -1;
    // The 100 ms poll limit lets the loop notice a stop request while nobody connects. A failed
    // accept leaves -1, so waiting goes on.
    while (connection < 0 && !stopRequested.load()) {
        pollfd pfd{listener, POLLIN, 0};
        if (poll(&pfd, 1, 100) > 0) connection = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
    }
    close(listener);
    unlink(path.c_str());
    return connection;
}

void WriteTrace(const std::string& file, const std::vector<std::string>& lines) {
    if (file.empty()) return;
    std::ofstream out(file, std::ios::out | std::ios::trunc);
    for (const auto& line : lines) out << line << '\n';
    if (!out) std::cerr << "usb_front: cannot write the trace file " << file << "\n";
}

void PrintTimes(const ExchangeTimes& times) {
    std::vector<double> rt = times.replyToNextReportUs;
    std::sort(rt.begin(), rt.end());
    // The rank is cut down to a whole index: with 10 samples, 0.9 * 9 = 8.1 picks index 8, the
    // ninth smallest. Dividing by 1000 turns microseconds into milliseconds.
    auto at = [&](double q) { return rt.empty() ? 0.0 : rt[static_cast<std::size_t>(q * static_cast<double>(rt.size() - 1))] / 1000.0; };
    std::fprintf(stderr,
                 "usb_front: output reports %u, input reports %u, first to last output report %.3f s, "
                 "reply to next report: median %.3f ms, 90th percentile %.3f ms (%zu samples)\n",
                 times.outputReports, times.inputReports, times.firstToLastReportUs / 1e6, at(0.5), at(0.9),
                 rt.size());
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    auto parsed = ParseFrontOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!parsed) {
        std::cerr << "usb_front: " << error << "\n" << kFrontUsage;
        return 2;
    }
    const FrontOptions& options = *parsed;
    // With SIGPIPE ignored, writing to a closed socket returns an error instead of ending the
    // process before the trace is written.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);

    SystemClock clock;
    EmulatedDevice device(clock, options.product == Product::kReceiver ? ConfigFor({kReceiverProfile, ReceiverFirmware()}, options)
                                                                       : ConfigFor({kGamepadProfile, GamepadFirmware()}, options));
    std::optional<FinishReplug> replug;
    if (options.replugAfterFinishMs) replug.emplace(device, clock, *options.replugAfterFinishMs);
    UsbDeviceFront front(device, FrontIdentity{options.foreignIds}, replug);

    const int connection = AcceptQemu(options.socketPath);
    bool closedByQemu = false;
    ExchangeTimes times;
    if (connection >= 0) {
        RedirSession session(connection, front);
        closedByQemu = session.Run(stopRequested);
        times = session.Times();
        close(connection);
    }
    WriteTrace(options.traceFile, device.Trace().Lines());
    PrintTimes(times);
    // A stop before any connection counts as failure (1), as does a session that ended for another
    // reason; bad options returned 2 earlier.
    return connection >= 0 && (closedByQemu || stopRequested.load()) ? 0 : 1;
}
