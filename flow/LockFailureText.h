#pragma once
#include <string>

#include "platform/InstanceLock.h"

// Why the updater cannot start, in plain words for both front ends: another
// updater runs (named when it can be), another user's program took the lock's
// name, or the system refused the lock. "" when the lock is held.
std::string LockFailureText(const platform::LockFailure& failure);
