/*
 * Carries the emulated device over one usb-redir link: callbacks from libusbredirparser land in a
 * RedirSession, which asks the UsbDeviceFront for the answer and queues it in the parser. Run is
 * the single loop around this: it waits on the socket, reads (which fires the callbacks), compares
 * the device's presence with what the host was told, and writes what is queued. No device is
 * announced before the peer's hello has arrived. Input reports wait in a queue of their own until
 * the device is attached and the host has started interrupt IN.
 */
#include "tests/e2e_usb/usb_front/redir_session.h"

#include <poll.h>
#include <unistd.h>
#include <usbredirparser.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/hex_text.h"

namespace updater::e2e {

namespace {

// How often the front looks whether the device left or came back.
constexpr int kFollowIntervalMs = 5;

// The constructor stores the session in the parser's `priv`, and the parser hands that pointer
// back to its callbacks.
RedirSession& Of(void* priv) { return *static_cast<RedirSession*>(priv); }

// Parser levels grow with verbosity, so this prints errors and warnings and drops the info and
// debug messages.
void LogFromParser(void*, int level, const char* message) {
    if (level <= usbredirparser_warning) std::fprintf(stderr, "usb_front: usbredir: %s\n", message);
}
int ReadFn(void* priv, std::uint8_t* data, int count) { return Of(priv).ReadSocket(data, count); }
int WriteFn(void* priv, std::uint8_t* data, int count) { return Of(priv).WriteSocket(data, count); }
void HelloFn(void* priv, usb_redir_hello_header*) { Of(priv).Hello(); }
void ResetFn(void* priv) { Of(priv).Reset(); }
void ControlFn(void* priv, std::uint64_t id, usb_redir_control_packet_header* header, std::uint8_t* data, int length) {
    Of(priv).Control(id, header, data, length);
}
void SetConfigurationFn(void* priv, std::uint64_t id, usb_redir_set_configuration_header* h) {
    Of(priv).SetConfiguration(id, h->configuration);
}
void GetConfigurationFn(void* priv, std::uint64_t id) { Of(priv).GetConfiguration(id); }
void SetAltFn(void* priv, std::uint64_t id, usb_redir_set_alt_setting_header* h) {
    Of(priv).SetAltSetting(id, h->interface, h->alt);
}
void GetAltFn(void* priv, std::uint64_t id, usb_redir_get_alt_setting_header* h) {
    Of(priv).GetAltSetting(id, h->interface);
}
void StartInterruptFn(void* priv, std::uint64_t id, usb_redir_start_interrupt_receiving_header* h) {
    Of(priv).StartInterruptIn(id, h->endpoint);
}
void StopInterruptFn(void* priv, std::uint64_t id, usb_redir_stop_interrupt_receiving_header* h) {
    Of(priv).StopInterruptIn(id, h->endpoint);
}
void InterruptFn(void* priv, std::uint64_t id, usb_redir_interrupt_packet_header* h, std::uint8_t* data, int length) {
    Of(priv).Interrupt(id, h->endpoint, data, length);
}
void CancelFn(void*, std::uint64_t) {}  // every packet is answered at once: nothing to cancel
void DisconnectAckFn(void*) {}

}  // namespace

// The parser keeps a bare pointer to this object, so the session must stay where it was built for
// as long as the parser lives. The callbacks are set before usbredirparser_init, which queues our
// own hello; that goes out once Run writes.
RedirSession::RedirSession(int socket, UsbDeviceFront& front) : m_socket(socket), m_front(front) {
    m_parser = usbredirparser_create();
    m_parser->priv = this;
    m_parser->log_func = LogFromParser;
    m_parser->read_func = ReadFn;
    m_parser->write_func = WriteFn;
    m_parser->hello_func = HelloFn;
    m_parser->reset_func = ResetFn;
    m_parser->control_packet_func = ControlFn;
    m_parser->set_configuration_func = SetConfigurationFn;
    m_parser->get_configuration_func = GetConfigurationFn;
    m_parser->set_alt_setting_func = SetAltFn;
    m_parser->get_alt_setting_func = GetAltFn;
    m_parser->start_interrupt_receiving_func = StartInterruptFn;
    m_parser->stop_interrupt_receiving_func = StopInterruptFn;
    m_parser->interrupt_packet_func = InterruptFn;
    m_parser->cancel_data_packet_func = CancelFn;
    m_parser->device_disconnect_ack_func = DisconnectAckFn;

    // A capability counts only when both sides announce it in their hello.
    std::uint32_t caps[USB_REDIR_CAPS_SIZE] = {};
    // QEMU's xHCI front needs the last three.
    usbredirparser_caps_set_cap(caps, usb_redir_cap_connect_device_version);
    // The peer will acknowledge a disconnect, which is why DisconnectAckFn is registered although
    // it has nothing to do.
    usbredirparser_caps_set_cap(caps, usb_redir_cap_device_disconnect_ack);
    // Without this one the max_packet_size values filled in by Connect would not go over the wire.
    usbredirparser_caps_set_cap(caps, usb_redir_cap_ep_info_max_packet_size);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_64bits_ids);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_32bits_bulk_length);
    char version[] = "updater-usb-front";
    // The usb_host flag tells the parser that this end owns the device, which decides the packet
    // types it accepts from the peer.
    usbredirparser_init(m_parser, version, caps, USB_REDIR_CAPS_SIZE, usbredirparser_fl_usb_host);
}

RedirSession::~RedirSession() { usbredirparser_destroy(m_parser); }

// True comes back only when reading found the link closed. A stop request, a failed poll and a
// failed write all return false.
bool RedirSession::Run(const std::atomic<bool>& stop) {
    while (!stop.load() && !m_closed) {
        // POLLOUT is asked for only while output is waiting. An idle socket is nearly always
        // writable, so asking every time would make poll return at once and the loop spin.
        pollfd pfd{m_socket, static_cast<short>(POLLIN | (usbredirparser_has_data_to_write(m_parser) ? POLLOUT : 0)), 0};
        // The short timeout keeps FollowDevice running on a silent link, so a device that comes
        // back after a set time is noticed without any traffic. An interrupted poll just goes on
        // with the pass.
        int ready = poll(&pfd, 1, kFollowIntervalMs);
        if (ready < 0 && errno != EINTR) return false;
        // Hang-up and error also lead to a read, because it is ReadSocket's -1 that marks the link
        // as closed. Other parser results, such as a parse error, leave the session running.
        if (ready > 0 && (pfd.revents & (POLLIN | POLLHUP | POLLERR))) {
            if (usbredirparser_do_read(m_parser) == usbredirparser_read_io_error) m_closed = true;
        }
        // Placed between reading and writing, so a device that left because of a report just
        // handled is announced in the output of the same pass.
        FollowDevice();
        while (!m_closed && usbredirparser_has_data_to_write(m_parser)) {
            if (usbredirparser_do_write(m_parser) < 0) return false;
            if (usbredirparser_has_data_to_write(m_parser)) break;  // socket full: poll for POLLOUT
        }
    }
    return m_closed;
}

// The parser takes 0 as "nothing now" and a negative value as an I/O error. read() returns 0 at
// end of stream, so that case has to become -1, or a closed link would look like an idle one.
int RedirSession::ReadSocket(std::uint8_t* data, int count) {
    ssize_t n = read(m_socket, data, static_cast<std::size_t>(count));
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    return -1;  // QEMU closed the link
}

// A short count or 0 is no failure: the parser keeps the unsent rest and offers it again on the
// next write.
int RedirSession::WriteSocket(std::uint8_t* data, int count) {
    ssize_t n = write(m_socket, data, static_cast<std::size_t>(count));
    if (n >= 0) return static_cast<int>(n);
    if (errno == EAGAIN || errno == EINTR) return 0;
    return -1;
}

// The layout of the connect packets depends on the peer's capabilities, which are known from its
// hello on, so this is the earliest moment to attach.
void RedirSession::Hello() {
    m_helloSeen = true;
    FollowDevice();
}

// Brings what the host was told (m_attached) in line with the device. If the device left and came
// back between two looks, the new attachment differs from the old one: the first test disconnects
// the old, which clears m_attached, and the second connects the new in the same call.
void RedirSession::FollowDevice() {
    if (!m_helloSeen || m_closed) return;
    const std::optional<Attachment> now = m_front.CurrentAttachment();
    if (m_attached && now != m_attached) Disconnect();
    if (!m_attached && now) Connect(*now);
}

void RedirSession::Connect(const Attachment& at) {
    usb_redir_interface_info_header interfaces{};
    interfaces.interface_count = 1;
    interfaces.interface[0] = kInterfaceNumber;
    interfaces.interface_class[0] = 0x03;  // HID

    usb_redir_ep_info_header endpoints{};
    // Zero means a control endpoint in this protocol, so unused slots must be marked invalid
    // explicitly.
    for (auto& type : endpoints.type) type = usb_redir_type_invalid;
    // Index = endpoint number, +16 for IN.
    endpoints.type[0] = endpoints.type[16] = usb_redir_type_control;
    endpoints.max_packet_size[0] = endpoints.max_packet_size[16] = kControlPacketSize;
    // The low four bits of an endpoint address are its number: an OUT address 0x01 goes to slot 1,
    // an IN address 0x81 to slot 16 + 1 = 17.
    for (int index : {kEndpointOut & 0x0F, 16 + (kEndpointIn & 0x0F)}) {
        endpoints.type[index] = usb_redir_type_interrupt;
        endpoints.interval[index] = kEndpointIntervalMs;
        endpoints.max_packet_size[index] = kEndpointPacketSize;
        endpoints.interface[index] = kInterfaceNumber;
    }

    usb_redir_device_connect_header device{};
    device.speed = usb_redir_speed_full;
    device.vendor_id = at.ids.vendorId;
    device.product_id = at.ids.productId;
    device.device_version_bcd = kDeviceReleaseBcd;

    // Interface and endpoint info must go before the connect packet, because the peer sets up the
    // new device from what it has already received.
    usbredirparser_send_interface_info(m_parser, &interfaces);
    usbredirparser_send_ep_info(m_parser, &endpoints);
    usbredirparser_send_device_connect(m_parser, &device);
    m_attached = at;
    m_lastAttached = at;
    m_front.Note("attached as " + UsbIdsText(at.ids.vendorId, at.ids.productId));
}

// Queued reports and the started state of IN belong to the attachment that ends. If they were
// kept, a reply of the old device would reach the host as input from the next one; after a new
// connect the host has to start IN again.
void RedirSession::Disconnect() {
    usbredirparser_send_device_disconnect(m_parser);
    m_attached.reset();
    m_inStarted = false;
    m_pendingInput.clear();
    m_front.Detached();
    m_front.Note("detached");
}

// The reply starts as a copy of the request header, so the request fields go back unchanged under
// the same id. `data` belongs to this call: it is null when the request carries no payload, and it
// is freed once the front has read it.
void RedirSession::Control(std::uint64_t id, const void* header, std::uint8_t* data, int length) {
    auto reply = *static_cast<const usb_redir_control_packet_header*>(header);
    SetupPacket setup{reply.requesttype, reply.request, reply.value, reply.index, reply.length};
    ControlResult result;
    if (m_attached) {
        result = m_front.Control(*m_attached, setup, std::span<const std::uint8_t>(data, data ? length : 0));
    } else {
        result.stall = true;  // a request still in flight when the device left
    }
    FreeData(data);

    if (result.stall) {
        reply.status = usb_redir_stall;
        reply.length = 0;
        usbredirparser_send_control_packet(m_parser, id, &reply, nullptr, 0);
    } else if (setup.DeviceToHost()) {
        reply.status = usb_redir_success;
        // Tells the host how much really came: a 10-byte answer to a request for 255 bytes is sent
        // with length 10.
        reply.length = static_cast<std::uint16_t>(result.data.size());
        usbredirparser_send_control_packet(m_parser, id, &reply, result.data.data(),
                                           static_cast<int>(result.data.size()));
    } else {
        // The length stays as requested, which reports the whole payload as taken.
        reply.status = usb_redir_success;
        usbredirparser_send_control_packet(m_parser, id, &reply, nullptr, 0);
    }
    // An output report sent over the control pipe can cause a device reply. It travels on
    // interrupt IN, queued behind the status of the request.
    SendInput(result.input);
}

// The value is echoed and not stored: there is one configuration, and GetConfiguration answers
// with its constant.
void RedirSession::SetConfiguration(std::uint64_t id, std::uint8_t configuration) {
    m_front.Note("SET_CONFIGURATION " + std::to_string(configuration));
    usb_redir_configuration_status_header status{usb_redir_success, configuration};
    usbredirparser_send_configuration_status(m_parser, id, &status);
}

void RedirSession::GetConfiguration(std::uint64_t id) {
    usb_redir_configuration_status_header status{usb_redir_success, kConfigurationValue};
    usbredirparser_send_configuration_status(m_parser, id, &status);
}

// Alternate setting 0 is the only one. A request for another gets an error status that still names
// 0 as the current setting.
void RedirSession::SetAltSetting(std::uint64_t id, std::uint8_t interface, std::uint8_t alt) {
    m_front.Note("SET_INTERFACE " + std::to_string(interface) + " alt " + std::to_string(alt));
    usb_redir_alt_setting_status_header status{alt == 0 ? usb_redir_success : usb_redir_inval, interface, 0};
    usbredirparser_send_alt_setting_status(m_parser, id, &status);
}

void RedirSession::GetAltSetting(std::uint64_t id, std::uint8_t interface) {
    usb_redir_alt_setting_status_header status{usb_redir_success, interface, 0};
    usbredirparser_send_alt_setting_status(m_parser, id, &status);
}

void RedirSession::StartInterruptIn(std::uint64_t id, std::uint8_t endpoint) {
    // QEMU starts polling IN when the guest first asks for input: on Linux,
    // when somebody opens the HID interface.
    m_front.Note("interrupt IN started (the interface was opened)");
    m_inStarted = endpoint == kEndpointIn;
    usb_redir_interrupt_receiving_status_header status{usb_redir_success, endpoint};
    usbredirparser_send_interrupt_receiving_status(m_parser, id, &status);
    // Replies that gathered while the host was not polling go out now, behind the status packet
    // that confirms the start.
    FlushInput();
}

// Unsent reports stay queued and go out at the next start, unless a disconnect clears them first.
void RedirSession::StopInterruptIn(std::uint64_t id, std::uint8_t endpoint) {
    m_front.Note("interrupt IN stopped");
    if (endpoint == kEndpointIn) m_inStarted = false;
    usb_redir_interrupt_receiving_status_header status{usb_redir_success, endpoint};
    usbredirparser_send_interrupt_receiving_status(m_parser, id, &status);
}

// Takes the arrival time first, so the device's own work does not count in the measured gaps. The
// completion is queued before the device sees the report and therefore precedes any reply in the
// stream; it reports success whatever the device then does.
void RedirSession::Interrupt(std::uint64_t id, std::uint8_t endpoint, std::uint8_t* data, int length) {
    const auto arrived = Clock::now();
    usb_redir_interrupt_packet_header status{endpoint, usb_redir_success, static_cast<std::uint16_t>(length)};
    usbredirparser_send_interrupt_packet(m_parser, id, &status, nullptr, 0);
    if (endpoint != kEndpointOut) {
        FreeData(data);
        return;
    }
    ++m_times.outputReports;
    if (!m_firstReport) m_firstReport = arrived;
    // Rewritten on each output report, so it ends as the span from the first to the last; after a
    // single report it is 0.
    m_times.firstToLastReportUs = std::chrono::duration<double, std::micro>(arrived - *m_firstReport).count();
    // Clearing m_lastReply counts one gap per reply. With a reply at 100 us and reports at 350 and
    // 500 us, only 250 is recorded, so a run of reports without replies adds nothing more.
    if (m_lastReply) {
        m_times.replyToNextReportUs.push_back(std::chrono::duration<double, std::micro>(arrived - *m_lastReply).count());
        m_lastReply.reset();
    }
    // QEMU completes an OUT transfer to the guest before it reaches us, so a
    // report still in flight when the device left was "written" for the
    // program: the device gets it on its dead connection and refuses it,
    // which its trace shows.
    std::vector<UsbReport> answer;
    // Both choices are members, so this binds a reference without a copy. The target is empty only
    // before the first connect, and then the report is dropped.
    if (const auto& target = m_attached ? m_attached : m_lastAttached) {
        answer = m_front.OutputReport(*target, std::span<const std::uint8_t>(data, data ? length : 0));
    }
    FreeData(data);
    // The answer to a report that came too late is dropped, since the host no longer has a device
    // to receive it.
    if (m_attached) SendInput(answer);
}

void RedirSession::Reset() { m_front.Note("port reset"); }

// Packet data comes from the parser and must go back through it. The bytes may not be used after
// this.
void RedirSession::FreeData(std::uint8_t* data) {
    if (data) usbredirparser_free_packet_data(m_parser, data);
}

// New reports join the end of the queue, so they cannot overtake older ones that still wait for
// the host.
void RedirSession::SendInput(const std::vector<UsbReport>& reports) {
    for (const auto& report : reports) m_pendingInput.push_back(report);
    FlushInput();
}

// Called both when a report is added and when IN starts, so whichever happens last releases the
// queue. The packets carry id 0 because they are pushed and answer no numbered request. The reply
// time is taken when a report is handed to the parser, not when the socket takes it.
void RedirSession::FlushInput() {
    while (m_inStarted && m_attached && !m_pendingInput.empty()) {
        UsbReport report = m_pendingInput.front();
        m_pendingInput.pop_front();
        usb_redir_interrupt_packet_header header{kEndpointIn, usb_redir_success,
                                                 static_cast<std::uint16_t>(report.size())};
        usbredirparser_send_interrupt_packet(m_parser, 0, &header, report.data(), static_cast<int>(report.size()));
        ++m_times.inputReports;
        m_lastReply = Clock::now();
    }
}

}  // namespace updater::e2e
