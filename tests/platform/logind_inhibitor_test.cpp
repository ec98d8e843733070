// The logind inhibitor against scripted buses: which lock it keeps when other
// descriptors arrive, what it makes of header fields it does not know, and how
// long a bus that never answers can hold it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>

#include "platform/LogindInhibitor.h"
#include "tests/support/ScriptedBus.h"

namespace {

using platform::InhibitResult;
using platform::LogindInhibitor;
using zqtest::ScriptedBus;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const platform::InhibitRequest kRequest{"sleep", "test", "testing", "block"};

// Far beyond any scheduling delay, short of ctest's own limit: a call that
// outlives its limit by this much does not keep its deadline.
constexpr milliseconds kMargin{8000};

struct Outcome {
    InhibitResult result;
    milliseconds elapsed{0};
    bool ended = false;
};

// Takes the lock on a worker, measuring how long the call took; a call still
// running after limit + kMargin is reported, and the bus's hang-up ends it.
Outcome TakeFrom(ScriptedBus& bus, milliseconds limit) {
    const LogindInhibitor inhibitor(bus.Address());
    const Clock::time_point asked = Clock::now();
    std::future<InhibitResult> pending =
        std::async(std::launch::async, [&] { return inhibitor.Take(kRequest, limit); });
    Outcome outcome;
    outcome.ended = pending.wait_for(limit + kMargin) == std::future_status::ready;
    outcome.elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - asked);
    bus.Stop();
    outcome.result = pending.get();
    return outcome;
}

TEST(LogindInhibitor, KeepsTheLockItsAnswerCarried) {
    struct Case {
        const char* name;
        ScriptedBus::Script script;
    };
    for (const Case& c : {Case{"a plain answer", ScriptedBus::Script::kAnswer},
                          Case{"a descriptor before the answer", ScriptedBus::Script::kDecoyFirst},
                          Case{"an unknown header field", ScriptedBus::Script::kUnknownField}}) {
        SCOPED_TRACE(c.name);
        ScriptedBus bus(c.script);
        ASSERT_TRUE(bus.Ready());
        const Outcome outcome = TakeFrom(bus, milliseconds(10000));
        ASSERT_TRUE(outcome.ended);
        ASSERT_GE(outcome.result.fd, 0) << outcome.result.failure;
        EXPECT_EQ(ScriptedBus::InodeOf(outcome.result.fd), bus.LockInode())
            << "decoy is " << bus.DecoyInode();
        EXPECT_TRUE(outcome.result.failure.empty()) << outcome.result.failure;
        EXPECT_EQ(fcntl(outcome.result.fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        close(outcome.result.fd);
    }
}

// A bus that takes the connection and then says nothing, before or after the
// authentication: the call ends by its limit, not later, and says why.
TEST(LogindInhibitor, ASilentBusCostsTheLimitAndNoMore) {
    constexpr milliseconds kLimit{1500};
    struct Case {
        const char* name;
        ScriptedBus::Script script;
    };
    for (const Case& c : {Case{"silent after accepting", ScriptedBus::Script::kSilent},
                          Case{"silent after authenticating", ScriptedBus::Script::kAuthOnly}}) {
        SCOPED_TRACE(c.name);
        ScriptedBus bus(c.script);
        ASSERT_TRUE(bus.Ready());
        const Outcome outcome = TakeFrom(bus, kLimit);
        EXPECT_TRUE(outcome.ended)
            << "still asking " << outcome.elapsed.count() << " ms after asking, with a limit of "
            << kLimit.count() << " ms";
        EXPECT_TRUE(bus.Accepted());
        EXPECT_GE(outcome.elapsed, kLimit);
        EXPECT_EQ(outcome.result.fd, -1);
        EXPECT_EQ(outcome.result.failure, "the system bus did not answer in time");
    }
}

TEST(LogindInhibitor, NoBusIsAFailureWithItsReason) {
    const LogindInhibitor inhibitor("unix:path=/nonexistent/zq-no-bus");
    const InhibitResult result = inhibitor.Take(kRequest, milliseconds(2000));
    EXPECT_EQ(result.fd, -1);
    EXPECT_EQ(result.failure.rfind("no system bus: ", 0), 0u) << result.failure;
}

}  // namespace
