#include "flow/LockFailureText.h"

#include <pwd.h>

#include <vector>

namespace {

using platform::LockFailure;
using platform::LockFailureKind;

std::string UserName(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return "number " + std::to_string(uid);
}

std::string Holder(const LockFailure& failure) {
    const std::string name = failure.holderName.empty() ? "a program" : failure.holderName;
    return name + " (process " + std::to_string(failure.holderPid) + ")";
}

std::string HeldText(const LockFailure& failure) {
    std::string text = "Another ZQ-5310 updater is already running";
    if (failure.holderPid > 0) text += ": " + Holder(failure);
    return text + ".";
}

// Anyone on the host may bind any abstract name: said as it is, so that the
// user knows whom to ask, and never mistaken for an updater of theirs.
std::string OtherUserText(const LockFailure& failure) {
    std::string text = "The updater's lock @" + failure.name + " is taken by a program of user " +
                       UserName(failure.holderUid);
    if (failure.holderPid > 0) text += ", " + Holder(failure);
    return text + ". Ask an administrator to end it.";
}

}  // namespace

std::string LockFailureText(const LockFailure& failure) {
    switch (failure.kind) {
        case LockFailureKind::kHeldByOther:
            return HeldText(failure);
        case LockFailureKind::kHeldByOtherUser:
            return OtherUserText(failure);
        case LockFailureKind::kCannotCreate:
            return "The updater's lock @" + failure.name + " cannot be made: " + failure.detail +
                   ".";
        case LockFailureKind::kNone:
            break;
    }
    return {};
}
