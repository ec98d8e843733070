/*
 * Drives the byte queue cmcBuff through pushes, pops and resizes and compares the result with
 * exact values. Each test builds its own queue, so nothing carries over between them. Capacity and
 * head position are checked beside the bytes, so a changed growth or compaction rule fails even
 * where the content stays right.
 */
#include <gtest/gtest.h>

#include <vector>

#include "link/cmcBuff.h"

namespace {

std::vector<uint8_t> Held(const cmcBuff& q) {
    return {q.Data(), q.Data() + q.Count()};
}

TEST(ByteQueue, FifoOrderAndEmptyPop) {
    cmcBuff q;
    EXPECT_EQ(q.Count(), 0);
    EXPECT_EQ(q.PopFront(), -1);
    q.PushBack(1).PushBack(2).PushBack(0xFF);
    EXPECT_EQ(q.PopFront(), 1);
    EXPECT_EQ(q.PopFront(), 2);
    EXPECT_EQ(q.PopFront(), 0xFF);
    EXPECT_EQ(q.PopFront(), -1);
    EXPECT_EQ(q.Count(), 0);
}

TEST(ByteQueue, GrowthFillsOnlyAddedStorage) {
    cmcBuff q;
    EXPECT_EQ(q.Resize(10), 10);
    EXPECT_EQ(Held(q), std::vector<uint8_t>(10, 0));
    for (int i = 0; i < 10; ++i) q.Data()[i] = static_cast<uint8_t>(i + 1);
    // Shrinking keeps the storage and its old bytes, so growing back to 10 shows 3 to 10 again
    // instead of zeros.
    q.Resize(2);
    q.Resize(10);
    EXPECT_EQ(Held(q), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(ByteQueue, GrowthAddsAQuarterOfTheContent) {
    struct Case {
        const char* name;
        int held;
        int added;
        int capacity;
    };
    // Capacity becomes the new count plus a quarter of the bytes held before: 1001 + 1000 / 4 =
    // 1251, but exactly 1024 from empty.
    const Case cases[] = {{"push onto a full 1000", 1000, 1, 1251},
                          {"1024 onto empty", 0, 1024, 1024},
                          {"one onto empty", 0, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cmcBuff q;
        if (c.held) {
            q.Resize(c.held);
            q.Compact();
            ASSERT_EQ(q.Capacity(), c.held);
        }
        std::vector<uint8_t> bytes(c.added, 7);
        q.Append(bytes.data(), c.added);
        EXPECT_EQ(q.Capacity(), c.capacity);
        EXPECT_EQ(q.Count(), c.held + c.added);
    }
}

TEST(ByteQueue, AssignFromItselfKeepsTheTail) {
    cmcBuff q;
    for (uint8_t i = 1; i <= 10; ++i) q.PushBack(i);
    // The source overlaps the queue's own storage, so Assign must not destroy it before the 7
    // bytes are copied.
    q.Assign(q.Data() + 3, q.Count() - 3);
    EXPECT_EQ(Held(q), (std::vector<uint8_t>{4, 5, 6, 7, 8, 9, 10}));
}

TEST(ByteQueue, CompactsOnceMoreThan4096BytesAreConsumed) {
    cmcBuff q;
    for (int i = 0; i < 5000; ++i) q.PushBack(static_cast<uint8_t>(i));
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(q.PopFront(), i & 0xFF);
    EXPECT_EQ(q.Consumed(), 4096) << "the first 4096 pops only move the head";
    // The 4097th pop passes the limit: the 5000 - 4097 = 903 bytes left move to the front and the
    // capacity shrinks to fit.
    EXPECT_EQ(q.PopFront(), 4096 & 0xFF);
    EXPECT_EQ(q.Consumed(), 0);
    EXPECT_EQ(q.Count(), 903);
    EXPECT_EQ(q.Capacity(), 903);
    for (int i = 0; i < 903; ++i) ASSERT_EQ(q.Data()[i], static_cast<uint8_t>(4097 + i));
}

TEST(ByteQueue, ClearReturnsToTheNewState) {
    cmcBuff q;
    q.Resize(50);
    q.Clear();
    EXPECT_EQ(q.Count(), 0);
    EXPECT_EQ(q.Capacity(), 1);
    EXPECT_EQ(q.PopFront(), -1);
}

TEST(ByteQueueDeathTest, AtPastTheEndStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    cmcBuff q;
    q.PushBack(9);
    EXPECT_EQ(*q.At(0), 9);
    EXPECT_DEATH(q.At(q.Count()), "Out of cmcBuff element !");
}

}  // namespace
