// The machine kept on through logind's inhibitor locks: Inhibit on the system
// bus returns a descriptor, and the lock lasts until it is closed (or the
// process ends). No system bus, no logind, or a refusal: no hold, and nothing
// said, as the update needs none to go on.
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdint>

#include "common/keep_awake.h"

namespace updater {

namespace {

constexpr std::uint64_t kCallTimeoutUs = 2'000'000;

class InhibitorHold final : public AwakeHold {
public:
    explicit InhibitorHold(int fd) : m_fd(fd) {}
    ~InhibitorHold() override { close(m_fd); }
    InhibitorHold(const InhibitorHold&) = delete;
    InhibitorHold& operator=(const InhibitorHold&) = delete;

private:
    int m_fd;
};

class LogindKeepAwake final : public KeepAwake {
public:
    LogindKeepAwake(std::string who, std::string why) : m_who(std::move(who)), m_why(std::move(why)) {}

    std::unique_ptr<AwakeHold> Hold() override {
        sd_bus* bus = nullptr;
        if (sd_bus_open_system(&bus) < 0) return nullptr;
        // A logind that does not answer must not hold the flash up for long.
        (void)sd_bus_set_method_call_timeout(bus, kCallTimeoutUs);
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int fd = -1;
        if (sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss",
                               "sleep:shutdown:idle", m_who.c_str(), m_why.c_str(), "block") >= 0) {
            int received = -1;
            // The message owns the descriptor it carries: a copy outlives it.
            if (sd_bus_message_read(reply, "h", &received) >= 0) fd = fcntl(received, F_DUPFD_CLOEXEC, 3);
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_flush_close_unref(bus);
        if (fd < 0) return nullptr;
        return std::make_unique<InhibitorHold>(fd);
    }

private:
    std::string m_who;
    std::string m_why;
};

}  // namespace

std::unique_ptr<KeepAwake> MakeSystemKeepAwake(const std::string& who, const std::string& why) {
    return std::make_unique<LogindKeepAwake>(who, why);
}

}  // namespace updater
