#pragma once
#include <string>

// The sentence a front end says when the guard against sleep could not be
// taken (SleepGuardDoor::TakeFailure).
inline std::string SleepFailureText(const std::string& failure) {
    return "The computer may sleep during the update (" + failure + ").";
}
