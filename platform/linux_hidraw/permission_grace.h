// A hidraw node appears with the kernel's default permissions (root only);
// udev applies the rules that let the user open it a moment later. Where
// the program learns of a node from the kernel's own events (no udev daemon
// sends events), it may look before that: a refusal for permission on a
// node that new is tried again before it counts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace updater {

// How long udev is given after a node's last change (creation, or udev's
// own chmod/chown) before a refusal stands: udev applies a rule within tens
// of milliseconds, and a longer grace would only delay the permission hint.
inline constexpr std::uint32_t kPermissionGraceMs = 250;
inline constexpr std::uint32_t kPermissionRetryStepMs = 10;

struct PermissionProbe {
    // 0, or the errno of a refused access check.
    std::function<int()> attempt;
    // Milliseconds since the node last changed; nothing when unknown.
    std::function<std::optional<std::uint64_t>()> nodeAgeMs;
    std::function<void(std::uint32_t ms)> sleep;
};

// Runs `attempt` until it no longer fails for permission, or the node is
// older than the grace; returns the last result.
int AttemptWithPermissionGrace(const PermissionProbe& probe);

}  // namespace updater
