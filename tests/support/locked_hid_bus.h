// A test seam between the dialog and the bus it wraps that plays another
// program holding the devices' locks: while it holds them, every open fails
// kBusy with the holder as the system would tell it, and the device is not
// reached at all. It counts the opens that went through and the places
// claimed, so a test can show where the program let go of a device.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

#include "device/hid_bus.h"

namespace updater::testing {

class LockedHidBus final : public HidBus {
public:
    explicit LockedHidBus(HidBus& inner) : m_inner(inner) {}

    // Another program takes the locks; `holder` is what the system tells
    // of it (null: a device held, but not through a lock that names anyone).
    void HoldElsewhere(std::optional<DeviceHolder> holder) {
        std::lock_guard lock(m_mutex);
        m_heldElsewhere = true;
        m_holder = std::move(holder);
    }
    // The other program has ended.
    void Free() {
        std::lock_guard lock(m_mutex);
        m_heldElsewhere = false;
    }

    std::size_t Opens() const { return m_opens.load(); }
    std::size_t Refusals() const { return m_refusals.load(); }
    std::size_t Claims() const { return m_claims.load(); }
    std::size_t LiveClaims() const { return static_cast<std::size_t>(m_liveClaims->load()); }

    void BeginScan(std::span<const HidIds> only) override { m_inner.BeginScan(only); }
    std::optional<HidInterfaceInfo> InterfaceAt(std::size_t index) override { return m_inner.InterfaceAt(index); }

    HidDeviceHandle Open(const HidInterfaceInfo& info, OpenError& error) override {
        {
            std::lock_guard lock(m_mutex);
            if (m_heldElsewhere) {
                ++m_refusals;
                error = OpenError(OpenErrorKind::kBusy);
                error.holder = m_holder;
                return nullptr;
            }
        }
        auto device = m_inner.Open(info, error);
        if (device) ++m_opens;
        return device;
    }

    PlaceClaimHandle ClaimPlace(const HidInterfaceInfo& info, OpenError& error) override {
        {
            std::lock_guard lock(m_mutex);
            if (m_heldElsewhere) {
                error = OpenError(OpenErrorKind::kBusy);
                error.holder = m_holder;
                return nullptr;
            }
        }
        auto inner = m_inner.ClaimPlace(info, error);
        if (!inner) return nullptr;
        ++m_claims;
        return std::make_unique<Claim>(std::move(inner), m_liveClaims);
    }

private:
    struct Claim final : PlaceClaim {
        Claim(PlaceClaimHandle claim, std::shared_ptr<std::atomic<int>> live)
            : inner(std::move(claim)), count(std::move(live)) {
            ++*count;
        }
        ~Claim() override { --*count; }
        PlaceClaimHandle inner;
        std::shared_ptr<std::atomic<int>> count;
    };

    HidBus& m_inner;
    std::mutex m_mutex;
    bool m_heldElsewhere = false;
    std::optional<DeviceHolder> m_holder;
    std::atomic<std::size_t> m_opens{0};
    std::atomic<std::size_t> m_refusals{0};
    std::atomic<std::size_t> m_claims{0};
    // Shared with the claims, which may outlive a scan.
    std::shared_ptr<std::atomic<int>> m_liveClaims = std::make_shared<std::atomic<int>>(0);
};

}  // namespace updater::testing
