// The release the bootloader reported, once it has: written by the run, read
// by an interruption that ends the program before flashing, from its own
// thread, for the result it prints.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace updater::cli {

class ReleaseSeen {
public:
    void Set(std::uint32_t release) {
        m_release.store(release);
        m_seen.store(true);
    }
    std::optional<std::uint32_t> Get() const {
        if (!m_seen.load()) return std::nullopt;
        return m_release.load();
    }

private:
    std::atomic<std::uint32_t> m_release{0};
    std::atomic<bool> m_seen{false};
};

}  // namespace updater::cli
