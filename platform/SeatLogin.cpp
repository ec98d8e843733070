/*
 * Asks systemd's login manager about this process's session first; the SSH variables decide only
 * when that names neither a remote session nor a seat.
 */
#include "platform/SeatLogin.h"

#include <systemd/sd-login.h>

#include <cstdlib>
#include <memory>

namespace platform {
namespace {

struct Freer {
    void operator()(char* text) const { std::free(text); }
};
using Owned = std::unique_ptr<char, Freer>;

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

SeatLogin SeatLoginOfThisProcess() {
    char* session = nullptr;
    if (sd_pid_get_session(0, &session) >= 0) {
        // sd-login hands over allocated strings that the caller must free; the owner does so on
        // each way out.
        const Owned owned(session);
        if (sd_session_is_remote(session) > 0) return SeatLogin::kRemote;
        char* seat = nullptr;
        if (sd_session_get_seat(session, &seat) >= 0) {
            const Owned ownedSeat(seat);
            // A session without a seat falls through to the SSH variables below.
            if (seat != nullptr && *seat != '\0') return SeatLogin::kAtSeat;
        }
    }
    return Set("SSH_CONNECTION") || Set("SSH_TTY") ? SeatLogin::kRemote : SeatLogin::kNoSeat;
}

}  // namespace platform
