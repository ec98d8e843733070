#pragma once
// What a USB serial adapter between the radio and the computer does to the
// radio's bytes: it holds what it received until a packet's worth is waiting
// or its latency timer has run since the oldest held byte came in, and then
// passes on everything it holds.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace sim {

using RadioClock = std::chrono::steady_clock;

// A byte of the radio's and when it is due: its last bit on the line.
struct TimedByte {
    uint8_t byte;
    RadioClock::time_point due;
};

class AdapterHold {
  public:
    // The payload of one full-speed USB packet of an FTDI adapter.
    static constexpr size_t kPacketBytes = 62;

    // A timer of 0 holds nothing: each byte goes on when it is due.
    explicit AdapterHold(std::chrono::nanoseconds latencyTimer) : timer(latencyTimer) {}

    // How many of the bytes at the front of `output` go on to the computer at `now`.
    size_t Releasable(const std::deque<TimedByte>& output, RadioClock::time_point now) const;
    // When the next of them will; none while nothing is to go.
    std::optional<RadioClock::time_point> NextRelease(const std::deque<TimedByte>& output) const;

  private:
    std::chrono::nanoseconds timer;
};

}  // namespace sim
