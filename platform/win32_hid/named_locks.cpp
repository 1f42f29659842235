#include "platform/win32_hid/named_locks.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "platform/win32_hid/holder_record.h"
#include "platform/win32_hid/win32_hid_bus.h"

namespace updater::win32 {

namespace {

constexpr const char* kPrefix = "ControllerUpdater.";
// Names may be up to MAX_PATH long; a device path alone nearly is.
constexpr std::size_t kLongestKey = 160;

std::uint64_t Fnv1a64(const std::string& text) {
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001B3ULL;
    }
    return hash;
}

// Paths differ in case between the system's calls; a backslash would name
// a directory of the object namespace.
std::string NameKey(const std::string& key) {
    std::string folded(key);
    std::transform(folded.begin(), folded.end(), folded.begin(), [](unsigned char c) {
        return c == '\\' ? '/' : static_cast<char>(std::tolower(c));
    });
    if (folded.size() <= kLongestKey) return folded;
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a64(folded)));
    return folded.substr(0, kLongestKey - 17) + "~" + hash;
}

// The record's two places: every session's namespace where this user may
// make a mapping there (that takes a privilege plain users lack), else this
// session's.
constexpr const char* kRecordSpaces[] = {"Global", "Local"};

DeviceHolder ReadHolder(HidCalls& calls, const std::string& key) {
    for (const char* space : kRecordSpaces) {
        auto bytes = calls.ReadRecord(HolderRecordName(space, key), kHolderRecordSize);
        if (!bytes) continue;
        if (auto holder = DecodeHolderRecord(*bytes)) return *holder;
        break;  // there, but not written yet: unknown
    }
    return {};
}

}  // namespace

std::string LockEventName(const std::string& key) { return std::string("Global\\") + kPrefix + "Lock." + NameKey(key); }

std::string HolderRecordName(const std::string& nameSpace, const std::string& key) {
    return nameSpace + "\\" + kPrefix + "Holder." + NameKey(key);
}

NamedLockHold::NamedLockHold(std::shared_ptr<NamedLocks> locks, std::string key)
    : m_locks(std::move(locks)), m_key(std::move(key)) {}

NamedLockHold::~NamedLockHold() { m_locks->Release(m_key); }

std::shared_ptr<NamedLocks> NamedLocks::ForProcess() {
    static const auto locks = std::make_shared<NamedLocks>();
    return locks;
}

std::unique_ptr<NamedLockHold> NamedLocks::Take(const std::shared_ptr<HidCalls>& calls, const std::string& key,
                                                OpenError& error) {
    // Under the table's mutex throughout: a hold let go on another thread
    // closes its event before this one looks, so this process never finds
    // its own lock existing.
    std::lock_guard lock(m_mutex);
    if (auto held = m_held.find(key); held != m_held.end()) {
        ++held->second.uses;
        error = OpenError();
        return std::make_unique<NamedLockHold>(shared_from_this(), key);
    }
    const NamedObject made = calls->CreateNamedEvent(LockEventName(key));
    switch (made.outcome) {
    case NamedObjectOutcome::kCreated:
        break;
    case NamedObjectOutcome::kFailed:
        // Made by a user whose event this one may not open, or a foreign
        // object of another kind by that name: held all the same.
        if (made.error != kErrorAccessDenied && made.error != kErrorInvalidHandle) {
            error = OpenErrorFromSystem(made.error, calls->ErrorText(made.error));
            error.kind = OpenErrorKind::kOther;
            return nullptr;
        }
        [[fallthrough]];
    case NamedObjectOutcome::kExisted:
        error = OpenError(OpenErrorKind::kBusy);
        if (made.outcome == NamedObjectOutcome::kFailed) error.systemCode = made.error;
        error.holder = ReadHolder(*calls, key);
        return nullptr;
    }

    Entry entry{calls, made.handle, nullptr, 1};
    const auto record = EncodeHolderRecord(calls->ProcessId(), calls->ProgramName());
    for (const char* space : kRecordSpaces)
        if (auto published = calls->PublishRecord(HolderRecordName(space, key), record)) {
            entry.record = *published;
            break;
        }
    m_held.emplace(key, std::move(entry));
    error = OpenError();
    return std::make_unique<NamedLockHold>(shared_from_this(), key);
}

std::size_t NamedLocks::Held() {
    std::lock_guard lock(m_mutex);
    return m_held.size();
}

void NamedLocks::Release(const std::string& key) {
    std::lock_guard lock(m_mutex);
    auto held = m_held.find(key);
    if (held == m_held.end() || --held->second.uses > 0) return;
    // The record first: while the event lives, a refused program may still
    // read it, and it names this process rightly until then.
    if (held->second.record) held->second.calls->CloseObject(held->second.record);
    held->second.calls->CloseObject(held->second.event);
    m_held.erase(held);
}

}  // namespace updater::win32
