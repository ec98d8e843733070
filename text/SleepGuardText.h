#pragma once
#include <string>

// What the user is told when the computer cannot be kept awake for the
// update: `failure` is why the bus would not hold the lock.
std::string CannotHoldSleepText(const std::string& failure);
