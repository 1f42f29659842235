// Turns a stream of raw device events into one wake-up per burst: due once
// the events have been quiet for a while, or a bounded time after the
// burst's first event should they never go quiet.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

namespace updater {

class EventBurst {
public:
    EventBurst(std::uint32_t quietMs, std::uint32_t maxDelayMs) : m_quietMs(quietMs), m_maxDelayMs(maxDelayMs) {}

    // A raw event at `nowMs`.
    void Event(std::uint64_t nowMs) {
        if (!m_pending) m_firstMs = m_lastMs = nowMs;
        m_pending = true;
        m_lastMs = std::max(m_lastMs, nowMs);
    }

    // When the pending burst is due; nothing while none is pending.
    std::optional<std::uint64_t> DueAtMs() const {
        if (!m_pending) return std::nullopt;
        return std::min(m_lastMs + m_quietMs, m_firstMs + m_maxDelayMs);
    }

    // True once per burst, when it is due at `nowMs`; the burst is then over
    // and the next event starts a new one.
    bool TakeDue(std::uint64_t nowMs) {
        auto due = DueAtMs();
        if (!due || nowMs < *due) return false;
        Clear();
        return true;
    }

    // Forgets a pending burst.
    void Clear() { m_pending = false; }

private:
    const std::uint32_t m_quietMs;
    const std::uint32_t m_maxDelayMs;
    bool m_pending = false;
    std::uint64_t m_firstMs = 0;
    std::uint64_t m_lastMs = 0;
};

}  // namespace updater
