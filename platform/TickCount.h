#pragma once
#include <cstdint>

namespace platform {

// Milliseconds of the monotonic clock, truncated to 32 bits: wraps after about
// 49.7 days, which every user of the tick must tolerate.
uint32_t TickCount();

}  // namespace platform
