#pragma once
#include <string>

#include "platform/OpenFailure.h"

namespace platform {

// Turns a failed open of the device at `path` (errno `error`, EBUSY or
// EWOULDBLOCK for a device another program holds) into its reason, with the
// details a user needs to act on it.
OpenFailure DiagnoseOpenFailure(const std::string& path, int error);

}  // namespace platform
