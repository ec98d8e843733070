#pragma once
#include <string>

#include "sequence/RecordProblem.h"

// Why the record could not be read or saved, as part of a sentence; "" for
// no problem.
std::string RecordProblemWords(const RecordProblem& problem);
// A warning about the record, one line without its program name.
std::string RecordWarningWords(const RecordWarning& warning);
