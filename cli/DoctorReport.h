#pragma once
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/DoctorFinding.h"

namespace cli {

// One finding as --doctor prints it: its weight, its check, what was found
// and, where something is to be done, the remedy on the same line.
std::string DoctorLine(const platform::DoctorFinding& finding);

// Prints every finding, one a line wrapped to `width` columns (0: not
// wrapped) under its weight; the exit code: 0 when nothing stands in the way,
// 1 when something does.
int PrintDoctorReport(const std::vector<platform::DoctorFinding>& findings, std::ostream& out,
                      int width = 0);

// The same findings for a machine reader: one JSON "finding" event a line,
// each stamped by `now`; the exit code as above.
int PrintDoctorJson(const std::vector<platform::DoctorFinding>& findings, std::ostream& out,
                    const std::function<std::string()>& now);

// --doctor: examines this computer as this process's user sees it; as JSON
// Lines when `json`.
int RunDoctor(std::ostream& out, bool json = false, int width = 0);

}  // namespace cli
