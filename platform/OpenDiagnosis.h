#pragma once
#include <string>

#include "platform/OpenFailure.h"

namespace platform {

// Turns a failed open of the device at `path` (errno `error`, EBUSY or
// EWOULDBLOCK for a device another program holds) into its reason, with the
// details a user needs to act on it. Cheap enough for every try of an open
// that is retried: which process holds the device is left to NameHolder.
OpenFailure DiagnoseOpenFailure(const std::string& path, int error);

// An in-use failure with the process that holds the device, when /proc tells.
// Walks every process's descriptors: not for the window's thread.
OpenFailure NameHolder(OpenFailure failure);

}  // namespace platform
