// An update sink that records what the engine told it.
#pragma once

#include <functional>
#include <optional>

#include "update/update_firmware.h"

namespace updater::testing {

class RecordingSink final : public UpdateSink {
public:
    void ProgressStarted(int range) override {
        progressRange = range;
        progressPos = 0;
    }
    void FlashingStarted() override { flashingStarted = true; }
    void ProgressStep() override { ++progressPos; }
    void Verified(const UpdateOutcome& outcome) override {
        verified = outcome;
        if (onVerified) onVerified();
    }

    int progressRange = 0;
    int progressPos = 0;
    bool flashingStarted = false;
    std::optional<UpdateOutcome> verified;
    std::function<void()> onVerified;  // runs while the result is "shown"
};

}  // namespace updater::testing
