// The emulated USB serial adapter: a packet's worth or the latency timer.
#include <gtest/gtest.h>

#include "sim/AdapterHold.h"

namespace {

using sim::AdapterHold;
using sim::RadioClock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

const RadioClock::time_point kStart{};

// `count` bytes, one every 260 us (38400 baud), the first due at kStart.
std::deque<sim::TimedByte> Paced(size_t count) {
    std::deque<sim::TimedByte> bytes;
    // Byte i is due at 260 * i us, so the nth byte arrives at 260 * (n - 1): the 62nd at 15860 us,
    // just before a 16 ms timer ends.
    for (size_t i = 0; i < count; ++i)
        bytes.push_back({static_cast<uint8_t>(i), kStart + microseconds(260 * i)});
    return bytes;
}

TEST(AdapterHold, PassesOnAPacketOrWhatWaitedOutTheTimer) {
    struct Case {
        const char* name;
        size_t bytes;
        int timerMs;
        microseconds at;
        size_t released;
    };
    // At 16 ms, bytes 0 to 61 are due (61 * 260 = 15860), so the timer frees 62. The case with 70
    // arrived lies at 17940 us and takes a 32 ms timer, or the timer would free all 70 instead of
    // one packet.
    const Case cases[] = {
        {"no adapter: each byte when due", 3, 0, microseconds(300), 2},
        {"an echo of 3 before the timer", 3, 16, milliseconds(15), 0},
        {"the same echo when the timer runs out", 3, 16, milliseconds(16), 3},
        {"nothing arrived yet", 3, 16, microseconds(-1), 0},
        {"61 arrived: held", 100, 16, microseconds(260 * 60), 0},
        {"62 arrived: one packet", 100, 16, microseconds(260 * 61), 62},
        {"70 arrived: one packet, the rest held", 100, 32, microseconds(260 * 69), 62},
        {"the timer frees what arrived", 100, 16, milliseconds(16), 62},
        {"later, all that arrived", 100, 16, microseconds(260 * 99), 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AdapterHold hold{milliseconds(c.timerMs)};
        EXPECT_EQ(hold.Releasable(Paced(c.bytes), kStart + c.at), c.released);
    }
}

TEST(AdapterHold, WakesForTheNextPacketOrTheTimer) {
    const AdapterHold hold{milliseconds(16)};
    // With nothing queued there is no time to wake for.
    EXPECT_FALSE(hold.NextRelease({}));
    EXPECT_EQ(hold.NextRelease(Paced(3)), kStart + milliseconds(16));
    // The packet is full at 15860 us, before the timer that started with the first byte ends at
    // 16000, and the earlier of the two wins.
    EXPECT_EQ(hold.NextRelease(Paced(100)), kStart + microseconds(260 * 61));
    const AdapterHold none{milliseconds(0)};
    EXPECT_EQ(none.NextRelease(Paced(100)), kStart);
}

}  // namespace
