#include "platform/win32_power/execution_state_keep_awake.h"

#include <windows.h>

namespace updater {

namespace {

// ES_CONTINUOUS keeps the state until it is set again; the hold is taken on
// the update's thread, and cleared there too.
class ExecutionStateHold final : public AwakeHold {
public:
    explicit ExecutionStateHold(SetExecutionState set) : m_set(set) {}
    ~ExecutionStateHold() override { m_set(ES_CONTINUOUS); }
    ExecutionStateHold(const ExecutionStateHold&) = delete;
    ExecutionStateHold& operator=(const ExecutionStateHold&) = delete;

private:
    SetExecutionState m_set;
};

class ExecutionStateKeepAwake final : public KeepAwake {
public:
    explicit ExecutionStateKeepAwake(SetExecutionState set) : m_set(set) {}
    std::unique_ptr<AwakeHold> Hold() override {
        if (m_set(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) == 0) return nullptr;
        return std::make_unique<ExecutionStateHold>(m_set);
    }

private:
    SetExecutionState m_set;
};

unsigned long SystemSetExecutionState(unsigned long flags) { return SetThreadExecutionState(flags); }

}  // namespace

std::unique_ptr<KeepAwake> MakeExecutionStateKeepAwake(SetExecutionState set) {
    return std::make_unique<ExecutionStateKeepAwake>(set);
}

// Windows shows no reason for this state: who and why go unused.
std::unique_ptr<KeepAwake> MakeSystemKeepAwake(const std::string&, const std::string&) {
    return MakeExecutionStateKeepAwake(SystemSetExecutionState);
}

}  // namespace updater
