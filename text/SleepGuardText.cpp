#include "text/SleepGuardText.h"

std::string CannotHoldSleepText(const std::string& failure) {
    return "The computer may sleep during the update (" + failure + ").";
}
