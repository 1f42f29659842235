// Keeps the machine from sleeping, shutting down or idling while a device is
// flashed: a cut between two reports leaves it half-written. A hold lasts as
// long as its object; the system's side is the platform's
// (MakeSystemKeepAwake), and where the system offers none the hold does
// nothing and the update goes on.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace updater {

class AwakeHold {
public:
    virtual ~AwakeHold() = default;
};

class KeepAwake {
public:
    virtual ~KeepAwake() = default;
    // Null when the system could not be asked; the update goes on without.
    virtual std::unique_ptr<AwakeHold> Hold() = 0;
};

// `who` is the program's name, `why` a sentence a user may be shown by the
// system (e.g. when a shutdown is held back).
std::unique_ptr<KeepAwake> MakeSystemKeepAwake(const std::string& who, const std::string& why);

// The sentence for `product` (a profile's name).
inline std::string KeepAwakeReason(std::string_view product) {
    return "Installing new firmware into the " + std::string(product);
}

}  // namespace updater
