// A rumble port with controllers in chosen slots that records every call
// with the clock's time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "bootentry/rumble_port.h"
#include "common/clock.h"

namespace updater::testing {

// Stands in for a rumble port whose connected slots are fixed at construction. Slot queries and
// motor commands go into two separate logs, each in call order, under one mutex. The getters
// return copies, so a test can examine a log while another thread goes on calling.
class FakeRumblePort final : public RumblePort {
public:
    struct Motors {
        int slot;
        std::uint16_t left;
        std::uint16_t right;
        std::uint64_t atMs;
        friend bool operator==(const Motors&, const Motors&) = default;
    };

    FakeRumblePort(Clock& clock, std::array<bool, 4> connected) : m_clock(clock), m_connected(connected) {}

    bool IsConnected(int slot) override {
        std::lock_guard lock(m_mutex);
        // Logged before the range check, so a query for slot 4 leaves its 4 in the log and still
        // answers false.
        m_queried.push_back(slot);
        return slot >= 0 && slot < 4 && m_connected[static_cast<std::size_t>(slot)];
    }

    void SetMotors(int slot, std::uint16_t left, std::uint16_t right) override {
        std::function<void(std::size_t)> hook;
        std::size_t count;
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back({slot, left, right, m_clock.NowMs()});
            count = m_calls.size();
            // Copied under the lock but run after its release: the mutex is not recursive, so a
            // hook that reads the log or sets motors again would deadlock inside the block.
            hook = onSetMotors;
        }
        if (hook) hook(count);
    }

    std::vector<Motors> Calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<int> Queried() const {
        std::lock_guard lock(m_mutex);
        return m_queried;
    }

    // Called after every SetMotors with the number of calls so far.
    std::function<void(std::size_t)> onSetMotors;

private:
    Clock& m_clock;
    std::array<bool, 4> m_connected;
    mutable std::mutex m_mutex;
    std::vector<Motors> m_calls;
    std::vector<int> m_queried;
};

}  // namespace updater::testing
