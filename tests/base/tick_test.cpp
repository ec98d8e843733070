/*
 * Checks a countdown timer that is started with a duration in milliseconds and reports what is
 * left, down to zero. A clock moved by hand drives every test but the last, which uses the timer's
 * default clock.
 */
#include <gtest/gtest.h>

#include "base/clsTick.h"

namespace {

TEST(Tick, NeverStartedIsExpired) {
    ManualTickClock clock(1234);
    clsTick tick(clock);
    EXPECT_EQ(tick.Remaining(), 0);
}

TEST(Tick, StartZeroExpiresAtOnce) {
    ManualTickClock clock;
    clsTick tick(clock);
    tick.Start(0);
    EXPECT_EQ(tick.Remaining(), 0);
    EXPECT_EQ(tick.Remaining(), 0);
}

struct CountdownCase {
    const char* name;
    uint32_t start;
    uint32_t duration;
    uint32_t after;
    int32_t remaining;
};

TEST(Tick, CountsDownAcrossTheWrap) {
    const CountdownCase cases[] = {
        {"1 ms in", 0, 3000, 1, 2999},
        {"last ms", 0, 3000, 2999, 1},
        {"at the end", 0, 3000, 3000, 0},
        {"long after", 0, 3000, 100000, 0},
        {"0 ms after the wrap", 0xFFFFFFFBu, 100, 5, 95},
        {"1 ms before expiry across the wrap", 0xFFFFFFFBu, 100, 99, 1},
        {"expiry across the wrap", 0xFFFFFFFBu, 100, 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualTickClock clock(c.start);
        clsTick tick(clock);
        tick.Start(c.duration);
        // The tick is unsigned and may wrap here: 5 ms after 0xFFFFFFFB it reads 0, and 0 minus
        // the start is still 5, so 95 of 100 ms remain.
        clock.Advance(c.after);
        EXPECT_EQ(tick.Remaining(), c.remaining);
    }
}

TEST(Tick, StaysExpiredEvenWhenTheTickComesRound) {
    ManualTickClock clock(10);
    clsTick tick(clock);
    tick.Start(3000);
    clock.Advance(3000);
    // This read lets the timer see its expiry before the clock is set back; with tick and start
    // both at 10, their difference alone would give 3000 again.
    EXPECT_EQ(tick.Remaining(), 0);
    // A full lap of the 32-bit tick would look like "just started" again.
    clock.Set(10);
    EXPECT_EQ(tick.Remaining(), 0);
}

TEST(Tick, RestartTakesTheNewStartAndDuration) {
    ManualTickClock clock;
    clsTick tick(clock);
    tick.Start(3000);
    clock.Advance(2000);
    tick.Start(500);
    clock.Advance(100);
    // Counted from the restart at 2000: 500 less 100. The first countdown would still have had 900
    // left.
    EXPECT_EQ(tick.Remaining(), 400);
    tick.Reset();
    EXPECT_EQ(tick.Remaining(), 0);
}

TEST(Tick, SystemClockRuns) {
    clsTick tick;
    tick.Start(60000);
    const int32_t left = tick.Remaining();
    EXPECT_GT(left, 59000);
    EXPECT_LE(left, 60000);
}

}  // namespace
