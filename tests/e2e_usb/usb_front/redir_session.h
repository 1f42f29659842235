// The usb-redir link to QEMU: plays the "USB host" side of the usbredir
// protocol (the side that owns the device) over a connected socket, with
// libusbredirparser. Attaches and detaches the device as the front says it
// is present, and times the report exchange.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "tests/e2e_usb/usb_front/usb_device_front.h"

struct usbredirparser;

namespace updater::e2e {

// Times seen on the device's side of the link, in microseconds.
struct ExchangeTimes {
    std::uint32_t outputReports = 0;
    std::uint32_t inputReports = 0;
    std::vector<double> replyToNextReportUs;  // reply pushed -> the program's next report arrives
    double firstToLastReportUs = 0;
};

class RedirSession {
public:
    RedirSession(int socket, UsbDeviceFront& front);
    ~RedirSession();
    RedirSession(const RedirSession&) = delete;
    RedirSession& operator=(const RedirSession&) = delete;

    // Runs until QEMU closes the link, the link fails, or `stop` is set.
    // True when QEMU closed it.
    bool Run(const std::atomic<bool>& stop);

    const ExchangeTimes& Times() const { return m_times; }

    // Callbacks of the parser (public for the C trampolines only).
    int ReadSocket(std::uint8_t* data, int count);
    int WriteSocket(std::uint8_t* data, int count);
    void Hello();
    void Control(std::uint64_t id, const void* header, std::uint8_t* data, int length);
    void SetConfiguration(std::uint64_t id, std::uint8_t configuration);
    void GetConfiguration(std::uint64_t id);
    void SetAltSetting(std::uint64_t id, std::uint8_t interface, std::uint8_t alt);
    void GetAltSetting(std::uint64_t id, std::uint8_t interface);
    void StartInterruptIn(std::uint64_t id, std::uint8_t endpoint);
    void StopInterruptIn(std::uint64_t id, std::uint8_t endpoint);
    void Interrupt(std::uint64_t id, std::uint8_t endpoint, std::uint8_t* data, int length);
    void Reset();
    void FreeData(std::uint8_t* data);

private:
    using Clock = std::chrono::steady_clock;

    void FollowDevice();
    void Connect(const Attachment& at);
    void Disconnect();
    void SendInput(const std::vector<UsbReport>& reports);
    void FlushInput();

    int m_socket;
    UsbDeviceFront& m_front;
    usbredirparser* m_parser = nullptr;
    bool m_helloSeen = false;
    bool m_closed = false;
    std::optional<Attachment> m_attached;
    std::optional<Attachment> m_lastAttached;  // still set after the device left
    bool m_inStarted = false;
    std::deque<UsbReport> m_pendingInput;  // until the host starts polling IN

    ExchangeTimes m_times;
    std::optional<Clock::time_point> m_firstReport;
    std::optional<Clock::time_point> m_lastReply;
};

}  // namespace updater::e2e
