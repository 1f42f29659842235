// A keep-awake port that counts the holds taken and those still held; the
// monitor's thread takes and releases them, the test's reads them.
#pragma once

#include <atomic>
#include <memory>

#include "common/keep_awake.h"

namespace updater::testing {

class CountingKeepAwake final : public KeepAwake {
public:
    std::unique_ptr<AwakeHold> Hold() override {
        ++taken;
        ++held;
        return std::make_unique<Counted>(held);
    }
    std::atomic<int> taken{0};
    std::atomic<int> held{0};

private:
    struct Counted final : AwakeHold {
        explicit Counted(std::atomic<int>& count) : m_count(count) {}
        ~Counted() override { --m_count; }
        std::atomic<int>& m_count;
    };
};

}  // namespace updater::testing
