#pragma once
#include <string>
#include <vector>

#include "platform/DoctorFinding.h"
#include "platform/OpenFailure.h"

// The reason a port could not be opened, in plain words for the line that
// both front ends show below the port's failure screen; "" when there is
// none to tell.
std::string PortFailureText(const platform::OpenFailure& failure);

// The reason line below screen 13 ("cannot find") or 15 ("cannot access"):
// the first finding about this computer that stands in the way and can cause
// that screen, in the doctor's words with its remedy; on screen 15 without
// one, the port's own failure. "" on other screens or with nothing to tell.
std::string PortScreenReason(int screen, const platform::OpenFailure& failure,
                             const std::vector<platform::DoctorFinding>& findings);
