#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>

#include "base/TickClock.h"
#include "link/cmcComm.h"
#include "tests/serial/PtyPort.h"
#include "tests/support/EventLoop.h"

namespace {

using testing::HasSubstr;
using zqtest::Pattern;
using zqtest::PtyPort;

// The number the tests link to the pseudo-terminal. Other numbers have no device in the private
// folder unless a test puts one there.
constexpr int kCom = 3;
constexpr const char* kDefault = "9600,N,8,1";

// The settings text fills the copy, and the line takes it. A pseudo-terminal
// keeps 8 data bits only, so the other sizes are checked in the copy alone
// (the copy keeps what was parsed even when the device refuses it).
struct SettingsCase {
    const char* settings;
    unsigned baud;
    uint8_t byteSize;
    // A code, not a count: 0 stands for one stop bit, 1 for one and a half, 2 for two.
    uint8_t stopBits;
    bool parityCheck;
    // Left at 0 in the rows without 8 data bits, where the line is not checked.
    speed_t speed;
    // The line has no one and a half stop bits, so 1.5 is expected to show as two.
    bool twoStopBitsOnLine;
};
// Data bits are held within 4 to 8: 9 becomes 8 and 3 becomes 4. The stop bits text has to match
// exactly, so "1.50" falls back to one. The baud rate is read past a leading space and up to the
// first character that is not a digit.
const SettingsCase kSettings[] = {
    {"9600,N,8,1", 9600, 8, 0, false, B9600, false},
    {"19200,N,7,1.5", 19200, 7, 1, false, 0, false},
    {"19200,N,8,1.5", 19200, 8, 1, false, B19200, true},
    {"19200,N,9,2", 19200, 8, 2, false, B19200, true},
    {"19200,N,3,1", 19200, 4, 0, false, 0, false},
    {"19200,N,8,1.50", 19200, 8, 0, false, B19200, false},
    {"57600,O,8,1", 57600, 8, 0, true, B57600, false},
    {"57600,m,8,1", 57600, 8, 0, true, B57600, false},
    {"57600,E,8,1", 57600, 8, 0, false, B57600, false},
    {"57600,,8,1", 57600, 8, 0, false, B57600, false},
    {" 38400baud,N,8,1", 38400, 8, 0, false, B38400, false},
};

TEST(SerialPort, SettingsTextReachesTheLine) {
    PtyPort pty(kCom);
    for (const SettingsCase& c : kSettings) {
        SCOPED_TRACE(c.settings);
        cmcComm comm;
        // Keeps what Open may print about refused settings out of the test output. Each capture
        // has to be ended before the next one starts.
        testing::internal::CaptureStderr();
        const bool opened = comm.Open(kCom, c.settings);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(comm.BaudRate(), c.baud);
        EXPECT_EQ(comm.ByteSize(), c.byteSize);
        EXPECT_EQ(comm.StopBits(), c.stopBits);
        EXPECT_EQ(comm.ParityCheck(), c.parityCheck);
        // For other sizes the result of Open is left unchecked and the line is not read.
        if (c.byteSize != 8) continue;

        ASSERT_TRUE(opened);
        const termios t = pty.Settings();
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBitsOnLine);
        // Parity stays none whatever the letter; no flow control of any kind.
        EXPECT_EQ(t.c_cflag & (PARENB | CRTSCTS), 0u);
        // CREAD lets the line receive, and CLOCAL makes it ignore the modem's carrier line.
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | INPCK), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        // With both at 0 a read returns at once with whatever is there, even if that is nothing.
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
    }
}

TEST(SerialPort, OpenDefaultsAndSecondOpen) {
    PtyPort pty(kCom);
    cmcComm comm;
    EXPECT_FALSE(comm.IsOpen());
    ASSERT_TRUE(comm.Open(kCom, kDefault));
    EXPECT_TRUE(comm.IsOpen());
    EXPECT_EQ(comm.PortNumber(), kCom);
    // Without any earlier call, DTR starts off and RTS starts on.
    EXPECT_EQ(comm.DtrControl(), 0);
    EXPECT_EQ(comm.RtsControl(), 1);
    EXPECT_EQ(comm.Device().RequestedDtr(), false);
    EXPECT_EQ(comm.Device().RequestedRts(), true);
    // A pseudo-terminal has no modem lines and no latency setting: skipped, not failed.
    EXPECT_FALSE(comm.Device().HasModemLines());
    EXPECT_FALSE(comm.Device().LowLatency());
    // Fits 100000 / baud in whole numbers: 100000 / 9600 gives 10 ms per byte.
    EXPECT_EQ(comm.WriteMultiplierMs(), 10u);

    EXPECT_FALSE(comm.Open(kCom, "38400,N,8,1")) << "an open port is not opened again";
    EXPECT_TRUE(comm.IsOpen());
    EXPECT_EQ(comm.BaudRate(), 9600u) << "nothing changes";

    // A second object in the same process is refused like another program would be.
    cmcComm other;
    EXPECT_FALSE(other.Open(kCom, kDefault));
    EXPECT_EQ(other.LastOpenFailure().kind, platform::OpenFailureKind::kInUse);
    EXPECT_FALSE(other.IsOpen());

    comm.Close();
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_TRUE(other.Open(kCom, kDefault)) << "closing lets the next opener in";
}

TEST(SerialPort, DeviceLockedByAnotherProgramIsInUse) {
    PtyPort pty(kCom);
    const int foreign = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(foreign, 0);
    // A flock belongs to the open file description, so this separate descriptor conflicts with the
    // port's own although both are in one process. Closing it releases the lock, and the same
    // cmcComm can then open.
    ASSERT_EQ(flock(foreign, LOCK_EX | LOCK_NB), 0);
    cmcComm comm;
    EXPECT_FALSE(comm.Open(kCom, kDefault));
    EXPECT_EQ(comm.LastOpenFailure().kind, platform::OpenFailureKind::kInUse);
    ::close(foreign);
    EXPECT_TRUE(comm.Open(kCom, kDefault));
}

// Every bad input fails with its reason as data, leaves the port closed and
// leaves nothing behind that a following good Open trips on.
struct BadOpenCase {
    const char* name;
    int port;
    const char* settings;
    platform::OpenFailureKind kind;
    // Only a part of the detail text, so the rest of the wording may change.
    const char* reason;
};
constexpr auto kOther = platform::OpenFailureKind::kOther;
// The data bits row asks for 3, which is raised to 4 before the device refuses it, so the reason
// names 4. Port 4 has no link in the folder, while port 5 is a plain file that the test creates.
const BadOpenCase kBadOpens[] = {
    {"three fields", kCom, "9600,N,8", kOther, "four fields"},
    {"no text", kCom, nullptr, kOther, "four fields"},
    {"baud 0", kCom, "0,N,8,1", kOther, "baud rate"},
    {"baud not a number", kCom, "fast,N,8,1", kOther, "baud rate"},
    {"negative baud", kCom, "-9600,N,8,1", kOther, "baud rate"},
    {"speed the line cannot take", kCom, "12345,N,8,1", kOther, "speed 12345"},
    {"four data bits", kCom, "9600,N,3,1", kOther, "4 data bits"},
    {"port 0", 0, kDefault, kOther, "no such port"},
    {"port 257", 257, kDefault, kOther, "no such port"},
    {"missing device", 4, kDefault, platform::OpenFailureKind::kGone, ""},
    {"not a terminal", 5, kDefault, kOther, "not a serial device"},
};

TEST(SerialPort, BadOpenFailsWithoutHarm) {
    PtyPort pty(kCom);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the first Open.
    std::ofstream(pty.PathOf(5)) << "a plain file\n";
    for (const BadOpenCase& c : kBadOpens) {
        SCOPED_TRACE(c.name);
        cmcComm comm;
        EXPECT_FALSE(comm.Open(c.port, c.settings));
        EXPECT_EQ(comm.LastOpenFailure().kind, c.kind);
        EXPECT_THAT(comm.LastOpenFailure().detail, HasSubstr(c.reason));
        EXPECT_FALSE(comm.IsOpen());
        // After a failed Open the object must act as closed: no state to apply and no room to
        // send.
        EXPECT_FALSE(comm.ApplyState());
        EXPECT_EQ(comm.FreeSendSpace(), 0);
        // The same object is used again on purpose, as a new one could not show a remnant of the
        // failed attempt.
        ASSERT_TRUE(comm.Open(kCom, kDefault));
        EXPECT_EQ(comm.WriteMultiplierMs(), 10u);
    }
}

TEST(SerialPort, MissingDeviceNamesThePath) {
    PtyPort pty(kCom);
    cmcComm comm;
    EXPECT_FALSE(comm.Open(7, kDefault));
    // The path reported is that of the COM link in the folder.
    EXPECT_EQ(comm.LastOpenFailure().path, pty.PathOf(7));
}

TEST(SerialPort, PermissionDeniedIsExplained) {
    // Root passes the permission check whatever the file mode, so the Open below would succeed.
    if (geteuid() == 0) GTEST_SKIP() << "root opens every device";
    PtyPort pty(kCom);
    // The mode is taken from the device itself, yet the failure still names the COM link.
    ASSERT_EQ(chmod(pty.SlavePath().c_str(), 0), 0);
    cmcComm comm;
    EXPECT_FALSE(comm.Open(kCom, kDefault));
    EXPECT_EQ(comm.LastOpenFailure().path, pty.PathOf(kCom));
    EXPECT_EQ(comm.LastOpenFailure().kind, platform::OpenFailureKind::kPermissionDenied);
    EXPECT_FALSE(comm.IsOpen());
}

TEST(SerialPort, LinesSetOnClosedPortAreAppliedAtOpen) {
    PtyPort pty(kCom);
    cmcComm comm;
    // False only says that nothing reached a line. The value is stored all the same.
    EXPECT_FALSE(comm.SetDtrControl(1));
    EXPECT_FALSE(comm.SetRtsControl(0));
    EXPECT_EQ(comm.DtrControl(), 1) << "kept for the next Open";
    EXPECT_EQ(comm.RtsControl(), 0);
    ASSERT_TRUE(comm.Open(kCom, kDefault));
    EXPECT_EQ(comm.Device().RequestedDtr(), true);
    EXPECT_EQ(comm.Device().RequestedRts(), false);

    EXPECT_TRUE(comm.SetDtrControl(0));
    EXPECT_EQ(comm.Device().RequestedDtr(), false);
    // 5 is binary 101, and its low two bits give 1, which switches RTS on.
    EXPECT_TRUE(comm.SetRtsControl(5)) << "only the low two bits count";
    EXPECT_EQ(comm.RtsControl(), 1);
    EXPECT_EQ(comm.Device().RequestedRts(), true);

    // Both lines off, then close and open again: the port comes up with both off.
    EXPECT_TRUE(comm.SetRtsControl(0));
    comm.Close();
    // RTS is on by default, so finding it off here shows that Open uses the stored values and does
    // not go back to the defaults.
    ASSERT_TRUE(comm.Open(kCom, kDefault));
    EXPECT_EQ(comm.Device().RequestedDtr(), false);
    EXPECT_EQ(comm.Device().RequestedRts(), false);
}

TEST(SerialPort, BaudRateChangesLineAndWriteTimeout) {
    PtyPort pty(kCom);
    cmcComm comm;
    ASSERT_TRUE(comm.Open(kCom, kDefault));
    ASSERT_TRUE(comm.SetBaudRate(38400));
    // 100000 / 38400 is 2 in whole numbers. The constant of 3000 ms below is added once per write,
    // not per byte.
    EXPECT_EQ(comm.WriteMultiplierMs(), 2u);
    EXPECT_EQ(comm.Device().WriteConstantMs(), 3000u);
    termios t = pty.Settings();
    EXPECT_EQ(cfgetospeed(&t), B38400);

    // Refused speeds change nothing, and later line changes still apply.
    for (unsigned bad : {0u, 12345u}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(comm.SetBaudRate(bad));
        EXPECT_EQ(comm.BaudRate(), 38400u);
        EXPECT_EQ(comm.WriteMultiplierMs(), 2u);
        t = pty.Settings();
        EXPECT_EQ(cfgetospeed(&t), B38400);
        // Would fail if the refused speed had stayed in the stored settings, since a line change
        // applies them again.
        EXPECT_TRUE(comm.SetDtrControl(1));
    }

    ASSERT_TRUE(comm.SetBaudRate(115200));
    // 100000 / 115200 rounds down to 0.
    EXPECT_EQ(comm.WriteMultiplierMs(), 0u) << "faster than 100000 baud: constant only";

    comm.Close();
    EXPECT_FALSE(comm.SetBaudRate(0)) << "a closed port fails without dividing by zero";
    // The last speed set was 115200, so 9600 can only come from the text given here.
    ASSERT_TRUE(comm.Open(kCom, kDefault));
    EXPECT_EQ(comm.BaudRate(), 9600u) << "the settings text decides at Open";
}

TEST(SerialPort, SendGoesOutInChunksAndStopsThePump) {
    PtyPort pty(kCom);
    cmcComm comm;
    ASSERT_TRUE(comm.Open(kCom, kDefault));
    const std::vector<uint8_t> data = Pattern(3000);
    comm.Send(data.data(), static_cast<int>(data.size()));

    // The first chunk reached the driver inside Send; the rest waits for the timer.
    EXPECT_EQ(comm.PendingOutput(), 3000u - 1024u);
    EXPECT_FALSE(comm.PumpStopped());
    EXPECT_EQ(comm.PumpIntervalMs(), 10);
    std::vector<uint8_t> got = pty.Read(1024);
    EXPECT_EQ(got.size(), 1024u);
    // 30 ms is longer than the pump interval of 10 ms, but the event loop does not run during this
    // read, so the timer cannot fire.
    EXPECT_TRUE(pty.Read(1, 30).empty()) << "nothing more before the pump runs";

    // Ends at the first change of the queue, which catches the state after exactly one pump run:
    // 1976 - 1024 = 952.
    ASSERT_TRUE(zqtest::RunEventsUntil([&] { return comm.PendingOutput() != 1976u; }));
    EXPECT_EQ(comm.PendingOutput(), 952u);
    EXPECT_EQ(comm.PumpIntervalMs(), 10);
    const std::vector<uint8_t> second = pty.Read(1024);
    EXPECT_EQ(second.size(), 1024u);
    got.insert(got.end(), second.begin(), second.end());

    // The last 952 bytes fit in one chunk. With the queue empty the pump stops.
    ASSERT_TRUE(zqtest::RunEventsUntil([&] { return comm.PumpStopped(); }));
    EXPECT_EQ(comm.PendingOutput(), 0u);
    const std::vector<uint8_t> third = pty.Read(952);
    EXPECT_EQ(third.size(), 952u);
    got.insert(got.end(), third.begin(), third.end());
    EXPECT_EQ(got, data);
    EXPECT_FALSE(comm.WriteFailed());
}

TEST(SerialPort, SendOfNothingOrOnClosedPortLeavesPumpStopped) {
    PtyPort pty(kCom);
    cmcComm comm;
    const uint8_t byte = 0x05;
    // Bytes sent to a closed port are dropped, not queued, or they would show up on the line after
    // the Open below.
    comm.Send(&byte, 1);
    EXPECT_TRUE(comm.PumpStopped());
    EXPECT_EQ(comm.PendingOutput(), 0u);

    ASSERT_TRUE(comm.Open(kCom, kDefault));
    comm.Send(&byte, 0);
    comm.Send(nullptr, 5);
    EXPECT_TRUE(comm.PumpStopped());
    EXPECT_EQ(comm.PendingOutput(), 0u);
    EXPECT_TRUE(pty.Read(1, 50).empty()) << "the closed port sent nothing, nor did the empty sends";
}

TEST(SerialPort, ReceiveTakesOnlyWhatWaits) {
    PtyPort pty(kCom);
    cmcComm comm;
    uint8_t buffer[16] = {};
    EXPECT_EQ(comm.Receive(buffer, 16), 0u) << "closed";
    ASSERT_TRUE(comm.Open(kCom, kDefault));

    // With nothing waiting it returns at once (a waiting read would hang here).
    EXPECT_EQ(comm.Receive(buffer, 16), 0u);
    EXPECT_EQ(comm.InputCount(), 0u);

    pty.Write({1, 2, 3, 4, 5});
    // Bytes written to the master may take a moment to reach the slave, so the test waits until
    // all five are there.
    ASSERT_TRUE(zqtest::RunEventsUntil([&] { return comm.InputCount() == 5; }));
    EXPECT_EQ(comm.Receive(buffer, 16), 5u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(comm.Receive(buffer, 16), 0u);

    pty.Write({6, 7, 8, 9, 10});
    ASSERT_TRUE(zqtest::RunEventsUntil([&] { return comm.InputCount() == 5; }));
    // A buffer smaller than the input takes the oldest bytes and leaves the others, so 8, 9 and 10
    // come with the next call.
    EXPECT_EQ(comm.Receive(buffer, 2), 2u);
    EXPECT_EQ(buffer[0], 6);
    EXPECT_EQ(comm.InputCount(), 3u);
    EXPECT_EQ(comm.Receive(buffer, 16), 3u);
    EXPECT_EQ(buffer[2], 10);
}

TEST(SerialPort, FreeSendSpaceCountsWhatIsPending) {
    PtyPort pty(kCom);
    cmcComm comm;
    EXPECT_EQ(comm.FreeSendSpace(), 0) << "closed";
    struct Case {
        int sent;
        unsigned pending;
        int free;
    };
    // Free space is 1024 minus the bytes still queued after Send wrote its first chunk. Of 1624
    // bytes 600 remain, leaving 424. Of 2124 bytes 1100 remain, which gives -76: the result is not
    // cut off at zero.
    for (const Case& c : {Case{0, 0, 1024}, Case{1624, 600, 424}, Case{2124, 1100, -76}}) {
        SCOPED_TRACE(c.sent);
        ASSERT_TRUE(comm.Open(kCom, kDefault));
        const std::vector<uint8_t> data = Pattern(static_cast<size_t>(c.sent));
        comm.Send(data.data(), c.sent);
        EXPECT_EQ(comm.PendingOutput(), c.pending);
        EXPECT_EQ(comm.FreeSendSpace(), c.free);
        // Closing empties the queue for the next case, and the drain takes the chunk already
        // written off the pseudo-terminal.
        comm.Close();
        pty.Drain(20);
    }
}

TEST(SerialPort, CloseDropsQueuedBytes) {
    PtyPort pty(kCom);
    const std::vector<uint8_t> data = Pattern(3000);
    const std::vector<uint8_t> firstChunk(data.begin(), data.begin() + 1024);
    {
        cmcComm comm;
        ASSERT_TRUE(comm.Open(kCom, kDefault));
        comm.Send(data.data(), 3000);
        ASSERT_EQ(comm.PendingOutput(), 1976u);
        // Takes the first chunk off the line, so the drain at the end sees only what was sent
        // after the second Open.
        EXPECT_EQ(pty.Read(1024), firstChunk);
        comm.Close();
        EXPECT_EQ(comm.PendingOutput(), 0u);
        EXPECT_TRUE(comm.PumpStopped());
        EXPECT_FALSE(comm.WriteFailed());
        ASSERT_TRUE(comm.Open(kCom, kDefault));
        EXPECT_EQ(comm.PendingOutput(), 0u) << "a new Open starts with an empty queue";
        // Several pump intervals long, so a pump that survived Close would have time to send old
        // bytes.
        zqtest::RunEventsFor(40);

        // Going out of scope with bytes queued and the pump armed.
        comm.Send(data.data(), 3000);
    }
    // Gives a timer that outlived the port the chance to fire. Anything it sent would appear in
    // the drain below.
    zqtest::RunEventsFor(40);
    EXPECT_EQ(pty.Drain(), firstChunk) << "only the chunk written inside Send went out";
}

// A line that stops taking bytes: the write time-out ends the chunk short.
// The clock runs a thousand times fast so the 5 s time-out passes in ms.
TEST(SerialPort, WriteFallsShortWhenTheFarSideStopsReading) {
    PtyPort pty(kCom);
    // Declared before the port so that it is destroyed after it.
    const ScaledTickClock fast(1000);
    cmcComm comm(fast);
    ASSERT_TRUE(comm.Open(kCom, kDefault));
    // At 38400 baud the multiplier is 2 ms, so a full chunk may take 3000 + 1024 * 2 = 5048 ms on
    // this clock, about 5 ms of real time.
    ASSERT_TRUE(comm.SetBaudRate(38400));
    // More than the pseudo-terminal buffers while nobody reads the master, so the writing has to
    // stall.
    const std::vector<uint8_t> data = Pattern(64 * 1024);
    comm.Send(data.data(), static_cast<int>(data.size()));
    ASSERT_TRUE(zqtest::RunEventsUntil([&] { return comm.WriteFailed(); }, 20000));
    EXPECT_TRUE(comm.PumpStopped());

    // The queue holds exactly the bytes that did not go out.
    const unsigned pending = comm.PendingOutput();
    EXPECT_GT(pending, 0u);
    const std::vector<uint8_t> got = pty.Drain();
    // Bytes of the chunk that was cut short count as sent as far as they got out. None is lost or
    // counted twice.
    ASSERT_EQ(got.size() + pending, data.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
    // Runs the event loop again, because a pump that was still armed could now send, as the drain
    // has made room.
    zqtest::RunEventsFor(30);
    EXPECT_TRUE(pty.Drain(30).empty()) << "a failed write is not retried by itself";

    comm.Close();
    EXPECT_FALSE(comm.WriteFailed());
    EXPECT_EQ(comm.PendingOutput(), 0u);
}

TEST(SerialPort, FarSideClosing) {
    PtyPort pty(kCom);
    cmcComm comm;
    ASSERT_TRUE(comm.Open(kCom, kDefault));
    EXPECT_FALSE(comm.LineGone());
    const std::vector<uint8_t> data = Pattern(3000);
    comm.Send(data.data(), 3000);
    pty.Hangup();
    // Seen at once, before any write fails.
    EXPECT_TRUE(comm.LineGone());

    // The pump meets the hang-up on its next run; nothing waits or ends the program.
    ASSERT_TRUE(zqtest::RunEventsUntil([&] { return comm.PumpStopped(); }));
    EXPECT_TRUE(comm.WriteFailed());
    uint8_t buffer[16];
    EXPECT_EQ(comm.Receive(buffer, 16), 0u);
    EXPECT_EQ(comm.InputCount(), 0u);
    comm.Send(data.data(), 10);
    EXPECT_TRUE(comm.WriteFailed());
    EXPECT_TRUE(comm.PumpStopped());
    comm.Close();
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_FALSE(comm.WriteFailed());
    EXPECT_FALSE(comm.LineGone());
}

TEST(SerialPort, SplitField) {
    struct Case {
        const char* text;
        char separator;
        int index;
        // Tells a field that does not exist (nullopt) from one that exists but is empty: "a," has
        // an empty field 1, while "9600,N,8,1" has no field 4.
        std::optional<std::string> field;
    };
    const Case cases[] = {
        {"9600,N,8,1", ',', 0, "9600"},
        {"9600,N,8,1", ',', 3, "1"},
        {"9600,N,8,1", ',', 4, std::nullopt},
        {"a,,b", ',', 1, ""},
        {"a,,b", ',', 2, "b"},
        {"", ',', 0, ""},
        {"a,", ',', 1, ""},
        {nullptr, ',', 0, std::nullopt},
        {"a,b", ',', -1, std::nullopt},
        {"9600 N 8 1", ' ', 2, "8"},
    };
    for (const Case& c : cases) {
        // A std::string must not be built from a null pointer, hence the substitute for the row
        // without text.
        SCOPED_TRACE(std::string(c.text ? c.text : "(none)") + " #" + std::to_string(c.index));
        EXPECT_EQ(cmcComm::SplitField(c.text, c.separator, c.index), c.field);
    }
}

}  // namespace
