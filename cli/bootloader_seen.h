// The bootloader the update found, once it has reported its release: written
// by the run, read by an interruption that ends the program before flashing,
// from its own thread, for the result it prints and records.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace updater::cli {

class BootloaderSeen {
public:
    struct Seen {
        std::string path;
        std::uint32_t release = 0;
        std::string location = {};  // where it is plugged in; empty when unknown
    };
    void Set(std::string path, std::uint32_t release, std::string location = {}) {
        std::lock_guard lock(m_mutex);
        m_seen = Seen{std::move(path), release, std::move(location)};
    }
    std::optional<Seen> Get() const {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    mutable std::mutex m_mutex;
    std::optional<Seen> m_seen;
};

}  // namespace updater::cli
