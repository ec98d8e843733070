#pragma once
#include <string>

#include "platform/InstanceLock.h"

// Why the updater cannot start, in plain words for both front ends: another
// updater runs (named when it can be), or the lock cannot be made (which
// folder, and what is wrong with it). "" when the lock is held.
std::string LockFailureText(const platform::LockFailure& failure);
