// A session log read back for a replay: what it yields, what it refuses as
// untrusted input, and how the radio's bytes are told apart into echoes and
// answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/ReplayScript.h"
#include "sim/ReplaySession.h"

namespace {

using sim::ReplayLogError;
using Kind = sim::ReplayEvent::Kind;
using Step = sim::ReplayStep::Kind;
using Bytes = std::vector<uint8_t>;

// The shape of a traced run's log: a search, an open, a poll and its block
// cut short, an area's handshake up to its first scrambled byte, a restart.
const char kLog[] =
    "       1 ms program zq5310-update-cli 1.0.0\n"
    "       1 ms started 2027-01-05 01:13:52 +0000\n"
    "       1 ms byte trace on: > sent, < received, in hex\n"
    "       1 ms options: --yes --trace\n"
    "      30 ms port search: radio on COM4, device text \"ZQ-5310 VR000001 A\"; port used COM4\n"
    "      30 ms port COM4 opened: 9600,N,8,1\n"
    "      80 ms line speed 38400 baud\n"
    "     100 ms > 05\n"
    "     101 ms < 05 31 2E\n"
    "     200 ms > 02\n"
    "     201 ms < 02 AA\n"
    "     300 ms > 4F 56\n"
    "     301 ms < 4F 56 55\n"
    "     302 ms > 00\n"
    "     303 ms < 00\n"
    "     305 ms < 00\n"
    "     306 ms > 45\n"
    "     307 ms < 45 19\n"
    "     400 ms port closed\n"
    "     410 ms result 24 (state 40, area 4)\n"
    "     420 ms > 06\n"
    "     900 ms port search: radio on COM5, device text \"ZQ-5310 VR000001 A\"; port used COM5\n"
    "     950 ms line hung up\n"
    "    1000 ms outcome: exit 10: the firmware update failed (last result 9)\n";

TEST(ReplaySession, ReadsWhatTheTraceRecorded) {
    const sim::ReplayParse parse = sim::ParseReplayLog(kLog);
    ASSERT_EQ(parse.error, ReplayLogError::kNone) << parse.line;
    const sim::ReplaySession& s = parse.session;
    EXPECT_EQ(s.program, "zq5310-update-cli 1.0.0");
    EXPECT_EQ(s.options, (std::vector<std::string>{"--yes", "--trace"}));
    EXPECT_EQ(s.port, 4);
    EXPECT_EQ(s.deviceText, "ZQ-5310 VR000001 A");
    EXPECT_EQ(s.exitCode, 10);
    std::vector<Kind> kinds;
    for (const auto& e : s.events) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<Kind>{
                         Kind::kFound, Kind::kOpened, Kind::kSpeed, Kind::kSent, Kind::kReceived,
                         Kind::kSent, Kind::kReceived, Kind::kSent, Kind::kReceived, Kind::kSent,
                         Kind::kReceived, Kind::kReceived, Kind::kSent, Kind::kReceived,
                         Kind::kClosed, Kind::kRestart, Kind::kSent, Kind::kFound, Kind::kHungUp}));
    EXPECT_EQ(s.events[4].bytes, (Bytes{0x05, 0x31, 0x2E}));
    EXPECT_EQ(s.events[4].ms, 101);
    EXPECT_EQ(s.events[4].line, 9);
    EXPECT_EQ(s.events[1].text, "9600,N,8,1");
    EXPECT_EQ(s.events[17].port, 5);
}

// One line changed in the log above: what the parser must refuse, and where.
TEST(ReplaySession, RefusesWhatItCannotPlaySafely) {
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        ReplayLogError error;
        int line;
    };
    const Case kCases[] = {
        {"no time", "     100 ms > 05", "> 05", ReplayLogError::kBadStamp, 8},
        {"time past any run", "     100 ms > 05", "99999999999999 ms > 05",
         ReplayLogError::kBadStamp, 8},
        {"time backwards", "     100 ms > 05", "      70 ms > 05", ReplayLogError::kTimeBackwards,
         8},
        {"odd hex", "     100 ms > 05", "     100 ms > 5", ReplayLogError::kBadBytes, 8},
        {"not hex", "     100 ms > 05", "     100 ms > 0G", ReplayLogError::kBadBytes, 8},
        {"two spaces", "     101 ms < 05 31 2E", "     101 ms < 05  31 2E",
         ReplayLogError::kBadBytes, 9},
        {"no bytes", "     100 ms > 05", "     100 ms > ", ReplayLogError::kBadBytes, 8},
        {"port 0", "port used COM4", "port used COM0", ReplayLogError::kBadPort, 5},
        {"port past 256", "port COM4 opened", "port COM999 opened", ReplayLogError::kBadPort, 6},
        {"control in text", "VR000001 A", "VR000001\x1b A", ReplayLogError::kBadDeviceText, 5},
        {"speed 0", "line speed 38400", "line speed 0", ReplayLogError::kBadNumber, 7},
        {"exit past 255", "outcome: exit 10", "outcome: exit 1000", ReplayLogError::kBadNumber, 24},
        {"lines left out", "     410 ms result 24",
         "     410 ms 12 lines of this log left out: its folder did not take them in time\n"
         "     410 ms result 24",
         ReplayLogError::kIncomplete, 20},
        {"another radio's bytes", "     420 ms > 06", "     420 ms ZQ-5310 B: > 06",
         ReplayLogError::kSeveralRadios, 21},
        {"bytes before the trace", "       1 ms byte trace on: > sent, < received, in hex\n", "",
         ReplayLogError::kBadBytes, 7},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string log = kLog;
        const size_t at = log.find(c.from);
        ASSERT_NE(at, std::string::npos);
        log.replace(at, std::string(c.from).size(), c.to);
        const sim::ReplayParse parse = sim::ParseReplayLog(log);
        EXPECT_EQ(parse.error, c.error);
        EXPECT_EQ(parse.line, c.line);
    }
}

TEST(ReplaySession, RefusesALogWithoutTraceOrRadioAndOverlongLines) {
    EXPECT_EQ(sim::ParseReplayLog("       1 ms program x\n").error, ReplayLogError::kNoTrace);
    EXPECT_EQ(sim::ParseReplayLog("       1 ms byte trace on: > sent, < received, in hex\n"
                                  "       2 ms port search: no radio\n")
                  .error,
              ReplayLogError::kNoRadio);
    const std::string longLine = "       1 ms " + std::string(sim::kMaxReplayLineBytes, 'x') + "\n";
    const sim::ReplayParse parse = sim::ParseReplayLog(std::string(kLog) + longLine);
    EXPECT_EQ(parse.error, ReplayLogError::kLineTooLong);
    EXPECT_EQ(parse.line, 25);
}

// Echoes owed are echoes, whatever their value (a wrong echo is replayed
// as the change it made); the rest are answers, timed from the updater's
// byte before them. The area's challenge is found by the handshake's answers,
// and the radio is away from the restart's close until it was found again.
TEST(ReplaySession, ScriptTellsEchoesFromAnswersAndFindsTheChallenge) {
    std::string log = kLog;
    log.replace(log.find("< 4F 56 55"), 10, "< 4F 57 55");  // a wrong echo
    const sim::ReplayScript script = sim::MakeReplayScript(sim::ParseReplayLog(log).session);
    EXPECT_EQ(script.sent, (Bytes{0x05, 0x02, 0x4F, 0x56, 0x00, 0x45}))
        << "the byte sent while the radio restarted never reached it";
    EXPECT_EQ(script.challenges, std::vector<uint64_t>{5});
    EXPECT_FALSE(script.awayAtStart);

    struct Expected {
        Step kind;
        bool echo;
        uint64_t at;    // echo: of; answer and leave/return: after
        uint8_t value;  // echo: change; answer: byte
    };
    const std::vector<Expected> expected = {
        {Step::kOutput, true, 0, 0x00},  {Step::kOutput, false, 1, 0x31},
        {Step::kOutput, false, 1, 0x2E}, {Step::kOutput, true, 1, 0x00},
        {Step::kOutput, false, 2, 0xAA}, {Step::kOutput, true, 2, 0x00},
        {Step::kOutput, true, 3, 0x01},  {Step::kOutput, false, 4, 0x55},
        {Step::kOutput, true, 4, 0x00},  {Step::kOutput, false, 5, 0x00},
        {Step::kOutput, true, 5, 0x00},  {Step::kOutput, false, 6, 0x19},
        {Step::kLeave, false, 6, 0},     {Step::kReturn, false, 6, 0},
        {Step::kLeave, false, 6, 0},
    };
    ASSERT_EQ(script.steps.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const sim::ReplayStep& step = script.steps[i];
        EXPECT_EQ(step.kind, expected[i].kind);
        if (step.kind != Step::kOutput) {
            EXPECT_EQ(step.after, expected[i].at);
            continue;
        }
        EXPECT_EQ(step.output.echo, expected[i].echo);
        EXPECT_EQ(step.output.echo ? step.output.of : step.output.after, expected[i].at);
        EXPECT_EQ(step.output.echo ? step.output.change : step.output.byte, expected[i].value);
    }
    EXPECT_EQ(script.steps[1].output.delayMs, 1);  // 101 ms after the poll at 100
    EXPECT_EQ(script.steps[9].output.delayMs, 3);  // the second 0x00 at 305, after 302
    EXPECT_EQ(script.steps[11].output.challengeAt, 5u);
    EXPECT_FALSE(script.steps[9].output.challengeAt);
    EXPECT_EQ(script.steps[13].port, 5);
    EXPECT_EQ(script.steps[12].ms, 400) << "the radio went once the updater had closed its port";
    EXPECT_TRUE(script.steps[12].afterClose);
    EXPECT_FALSE(script.steps[14].afterClose) << "a vanish goes under the updater";
}

// A run that began before the radio was plugged in: the radio starts away.
TEST(ReplaySession, ARadioFirstMissedStartsAway) {
    std::string log = kLog;
    log.insert(log.find("      30 ms port search"), "      10 ms port search: no radio\n");
    const sim::ReplayScript script = sim::MakeReplayScript(sim::ParseReplayLog(log).session);
    EXPECT_TRUE(script.awayAtStart);
    ASSERT_FALSE(script.steps.empty());
    EXPECT_EQ(script.steps.front().kind, Step::kReturn);
}

}  // namespace
