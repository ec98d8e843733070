#pragma once
#include <cstdint>

namespace platform {

// Where this process's login sits, which decides whether udev's seat access
// list can give it a device.
enum class SeatLogin : uint8_t { kAtSeat, kRemote, kNoSeat };

// From the login manager's view of this process's session; without a
// session, an SSH connection in the environment counts as remote.
SeatLogin SeatLoginOfThisProcess();

}  // namespace platform
