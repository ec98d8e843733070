/*
 * Checks the progress text of an area being written: its percentage and, once enough is known, the
 * time left. Each row starts a fresh timer, then asks for the text at a later tick, with progress
 * counted up to 255.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "app/AreaTimeLeft.h"

namespace {

TEST(AreaTimeLeftTest, PercentageAndTheTimeLeftAtThePaceSoFar) {
    struct Case {
        const char* name;
        uint32_t startMs;
        uint32_t elapsedMs;
        int progress;
        const char* text;
    };
    // The time left is the elapsed time scaled by what remains over what is done: at 51 of 255,
    // 60000 ms times 204/51 gives 4 minutes, while 61000 ms gives 4.07, shown as 5.
    const Case cases[] = {
        {"at the start", 1000, 0, 0, "0 % written"},
        {"too early to tell", 1000, 2999, 128, "50 % written"},
        {"too little done to tell", 1000, 60000, 7, "2 % written"},
        {"a fifth in a minute", 1000, 60000, 51, "20 % written, about 4 minutes left"},
        {"rounded up to whole minutes", 1000, 61000, 51, "20 % written, about 5 minutes left"},
        {"one minute", 1000, 30000, 85, "33 % written, about 1 minute left"},
        {"under a minute", 1000, 30000, 128, "50 % written, less than a minute left"},
        {"done", 1000, 90000, 255, "100 % written"},
        {"across the tick's wrap", 0xFFFFF000u, 60000, 51, "20 % written, about 4 minutes left"},
        {"out of range", 1000, 60000, 300, "100 % written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AreaTimeLeft timeLeft;
        timeLeft.Start(c.startMs);
        EXPECT_EQ(timeLeft.Text(c.startMs + c.elapsedMs, c.progress), c.text);
    }
}

}  // namespace
