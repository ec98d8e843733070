// The terminal program's clock for its end-to-end tests: ZQ5310_CLI_CLOCK_SCALE
// runs the sequence's and the search's clock that many times faster, so that
// the radio's restart waits do not dominate a run. Linked into the test build
// of the program only.
#include <cstdlib>

#include "cli/ProgramClock.h"

namespace cli {
namespace {

constexpr const char* kClockScaleVariable = "ZQ5310_CLI_CLOCK_SCALE";
constexpr unsigned long kMaxClockScale = 1000;

}  // namespace

std::unique_ptr<TickClock> ProgramClock() {
    const char* text = std::getenv(kClockScaleVariable);
    if (text == nullptr) return nullptr;
    char* end = nullptr;
    const unsigned long factor = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || factor < 2 || factor > kMaxClockScale) return nullptr;
    return std::make_unique<ScaledTickClock>(static_cast<uint32_t>(factor));
}

}  // namespace cli
