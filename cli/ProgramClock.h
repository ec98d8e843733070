#pragma once
#include <memory>

#include "base/TickClock.h"

namespace cli {

// The clock the program's sequence and search run on, or nullptr for the
// platform's tick. The shipped program always runs on the platform's tick; its
// end-to-end tests link a variant of the same program that runs faster.
std::unique_ptr<TickClock> ProgramClock();

}  // namespace cli
