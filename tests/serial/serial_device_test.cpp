#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "base/TickClock.h"
#include "platform/SerialDevice.h"
#include "tests/serial/PtyPort.h"

namespace {

using platform::SerialDevice;
using platform::SerialLineSettings;
using zqtest::Pattern;
using zqtest::PtyPort;

// The write time-out counts the whole write: with nobody reading, a write far
// larger than the pseudo-terminal's buffer returns what went in, exactly.
TEST(SerialDevice, WriteIsBoundedAndSaysHowMuchWentOut) {
    PtyPort pty(1);
    const ScaledTickClock fast(1000);
    SerialDevice device(&fast);
    ASSERT_TRUE(device.Open(pty.PathOf(1)));
    ASSERT_TRUE(device.Configure(SerialLineSettings{}));
    device.SetWriteTimeouts(2, 3000);
    const std::vector<uint8_t> data = Pattern(256 * 1024);
    const size_t written = device.Write(data.data(), data.size());
    // Both bounds count: zero would mean that nothing entered the line, and the full 262144 that
    // the time-out never came into play.
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, data.size());
    EXPECT_NE(device.LastError().find("timed out"), std::string::npos);
    // The line has to be emptied here. Otherwise the small write below could meet a full buffer,
    // and its read would return leftovers of the large one.
    const std::vector<uint8_t> got = pty.Drain();
    ASSERT_EQ(got.size(), written);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));

    // The line takes bytes again once the far side has read.
    const std::vector<uint8_t> small = Pattern(100);
    EXPECT_EQ(device.Write(small.data(), small.size()), small.size());
    EXPECT_EQ(pty.Read(100), small);
}

// A clock that, read while the write waits for room, has a SIGPIPE sent to
// the whole process (as another program or thread would) and says the
// write's time is up.
class PipeSendingClock final : public TickClock {
  public:
    uint32_t Now() const override {
        if (++reads == 2) kill(getpid(), SIGPIPE);
        return reads == 1 ? 0 : kPastAnyBudget;
    }
    static constexpr uint32_t kPastAnyBudget = 1000000;

  private:
    mutable int reads = 0;
};

// The write's guard takes off only a SIGPIPE that its own write raised: one
// meant for the process, arriving during the write, is still pending after.
TEST(SerialDevice, AWriteLeavesASigpipeSentToTheProcess) {
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t before;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &pipeOnly, &before), 0);
    PtyPort pty(1);
    const PipeSendingClock clock;
    SerialDevice device(&clock);
    ASSERT_TRUE(device.Open(pty.PathOf(1)));
    ASSERT_TRUE(device.Configure(SerialLineSettings{}));
    device.SetWriteTimeouts(1, 10);
    // Far more than the pseudo-terminal holds, with nobody reading.
    const std::vector<uint8_t> data = Pattern(256 * 1024);
    EXPECT_LT(device.Write(data.data(), data.size()), data.size());
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool stillPending = sigismember(&pending, SIGPIPE) == 1;
    const timespec zero{};
    sigtimedwait(&pipeOnly, nullptr, &zero);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    EXPECT_TRUE(stillPending);
}

TEST(SerialDevice, RefusedSettingsLeaveTheLineAsItWas) {
    PtyPort pty(1);
    SerialDevice device;
    ASSERT_TRUE(device.Open(pty.PathOf(1)));
    SerialLineSettings good;
    good.baudRate = 38400;
    ASSERT_TRUE(device.Configure(good));
    struct Case {
        const char* name;
        uint32_t baud;
        uint8_t dataBits;
    };
    for (const Case& c : {Case{"speed 0", 0, 8}, Case{"odd speed", 12345, 8},
                          Case{"4 data bits", 38400, 4}, Case{"9 data bits", 38400, 9}}) {
        SCOPED_TRACE(c.name);
        SerialLineSettings bad = good;
        bad.baudRate = c.baud;
        bad.dataBits = c.dataBits;
        // Even parity goes into each refused case, so settings applied only in part would show up
        // as PARENB below, even where the speed stays 38400.
        bad.parity = platform::SerialParity::Even;
        EXPECT_FALSE(device.Configure(bad));
        const termios t = pty.Settings();
        EXPECT_EQ(cfgetospeed(&t), B38400);
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB), static_cast<tcflag_t>(CS8));
    }
}

// What a failed open said belongs to that open: a good open after it tells
// nothing, so a front end does not show a stale reason.
TEST(SerialDevice, AGoodOpenForgetsTheLastFailure) {
    PtyPort pty(1);
    SerialDevice device;
    EXPECT_FALSE(device.Open(pty.Folder() + "/COM99"));
    EXPECT_FALSE(device.LastError().empty());
    EXPECT_NE(device.LastOpenFailure().kind, platform::OpenFailureKind::kNone);
    ASSERT_TRUE(device.Open(pty.PathOf(1)));
    EXPECT_EQ(device.LastError(), "");
    EXPECT_EQ(device.LastOpenFailure().kind, platform::OpenFailureKind::kNone);
}

TEST(SerialDevice, ClosedDeviceFailsEveryCall) {
    SerialDevice device;
    uint8_t buffer[4] = {};
    EXPECT_FALSE(device.Configure(SerialLineSettings{}));
    EXPECT_FALSE(device.Purge());
    EXPECT_FALSE(device.DiscardOutput());
    EXPECT_FALSE(device.InputCount());
    EXPECT_FALSE(device.OutputCount());
    // Read fails with -1, while Write returns the count that went out, so its failure is 0.
    EXPECT_EQ(device.Read(buffer, sizeof buffer), -1);
    EXPECT_EQ(device.Write(buffer, sizeof buffer), 0u);
}

}  // namespace
