#pragma once
// Live heap bytes and their peak, counted by replacing the global allocation
// functions in the benchmark executable that includes AllocCounter.cpp.
#include <cstddef>

namespace bench {
size_t LiveBytes();
size_t PeakBytes();
void ResetPeak();  // peak = live now
}  // namespace bench
