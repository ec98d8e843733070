/*
 * Supplies no clock, which leaves callers on the platform's tick.
 */
#include "cli/ProgramClock.h"

namespace cli {

std::unique_ptr<TickClock> ProgramClock() {
    return nullptr;
}

}  // namespace cli
