#pragma once
#include <string>

#include "platform/OpenFailure.h"

// The reason a port could not be opened, in plain words for the line that
// both front ends show below the port's failure screen; "" when there is
// none to tell.
std::string PortFailureText(const platform::OpenFailure& failure);
