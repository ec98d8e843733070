#pragma once
#include <string>

#include "platform/DoctorFinding.h"

// What the doctor found, one line, worded from the finding's facts. A text a
// device gave of itself is shown with its controls visible.
std::string FindingWords(const platform::DoctorFinding& finding);
// What to do about it, one line; "" when nothing is to be done.
std::string RemedyWords(const platform::DoctorFinding& finding);
