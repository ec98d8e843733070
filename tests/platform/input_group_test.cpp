#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "platform/InputGroup.h"

namespace {

bool Readable(int handle) {
    pollfd p{handle, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

struct Pipe {
    Pipe() { EXPECT_EQ(pipe(ends), 0); }
    ~Pipe() {
        for (int end : ends)
            if (end >= 0) close(end);
    }
    void Write() { EXPECT_EQ(write(ends[1], "x", 1), 1); }
    int ends[2] = {-1, -1};
};

// The group is readable while any member has bytes, and only its members count.
TEST(InputGroup, ReadableWhenAnyMemberIs) {
    platform::InputGroup group;
    ASSERT_GE(group.Handle(), 0);
    Pipe a, b, c;
    group.Set({a.ends[0], b.ends[0]});
    EXPECT_FALSE(Readable(group.Handle()));
    b.Write();
    EXPECT_TRUE(Readable(group.Handle()));
    group.Set({a.ends[0], c.ends[0]});
    EXPECT_FALSE(Readable(group.Handle())) << "b left the group";
    c.Write();
    EXPECT_TRUE(Readable(group.Handle()));

    // A member closed and its number taken by a new descriptor counts again.
    const int number = c.ends[0];
    close(c.ends[0]);
    Pipe d;
    ASSERT_EQ(d.ends[0], number);
    c.ends[0] = -1;
    group.Set({a.ends[0], d.ends[0]});
    EXPECT_FALSE(Readable(group.Handle()));
    d.Write();
    EXPECT_TRUE(Readable(group.Handle()));
}

}  // namespace
