// The screen flow's tables and texts, the environment and the start-up checks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "app/StartUp.h"
#include "flow/LockFailureText.h"
#include "flow/ResultTable.h"
#include "flow/clsEnviron.h"
#include "platform/InstanceLock.h"
#include "platform/UserSocket.h"
#include "text/BuiltInOverlay.h"
#include "text/clsGTex.h"

namespace fs = std::filesystem;
using flow::kKeepScreen;

namespace {

// What one result code must do when it arrives in a given area. The area matters for some codes
// only: 14 picks screen 20 in area 3 but 18 in areas 0, 1, 7 and -1, while 3 has a single row.
struct ResultCase {
    int result;
    int area;
    int screen;
    bool beep;
};

// Every row of the dispatch table, the by-area rows with each area that
// picks its own screen and with areas that fall to the default.
const ResultCase kResultCases[] = {
    {3, 0, 15, true},
    {4, 1, 23, true},
    {4, 2, 24, true},
    {4, 3, 25, true},
    {4, 4, 26, true},
    {4, 5, 27, true},
    {4, 0, 23, true},
    {4, 7, 23, true},
    {4, 9, 23, true},
    {6, 2, 24, true},
    {7, 5, 27, true},
    {8, 3, 25, true},
    {9, 4, 26, true},
    {13, 1, 23, true},
    {15, 5, 27, true},
    {5, 0, 16, true},
    {12, 3, 16, true},
    {14, 0, 18, true},
    {14, 1, 18, true},
    {14, 7, 18, true},
    {14, 2, 19, true},
    {14, 3, 20, true},
    {14, 4, 21, true},
    {14, 5, 22, true},
    {14, -1, 18, true},
    {16, 7, 17, true},
    {17, 1, 6, false},
    {18, 2, 7, false},
    {19, 3, 8, false},
    {20, 4, 9, false},
    {21, 5, 10, false},
    {22, 0, 4, false},
    {23, 0, 3, false},
    {24, 1, kKeepScreen, false},
    {25, 7, kKeepScreen, false},
    {25, 0, 12, false},
    {25, 1, 11, false},
    {25, 5, 11, false},
    {25, 9, 11, false},
    {1, 0, kKeepScreen, false},
    {2, 0, kKeepScreen, false},
    {10, 0, kKeepScreen, false},
    {11, 1, 18, true},
    {11, 3, 20, true},
    {26, 0, kKeepScreen, false},
    {0, 0, kKeepScreen, false},
};

TEST(ResultTable, EveryResultPicksItsScreenAndSound) {
    for (const ResultCase& c : kResultCases) {
        SCOPED_TRACE(testing::Message() << "result " << c.result << " area " << c.area);
        const flow::ResultAction a = flow::ActionForResult(c.result, c.area);
        EXPECT_EQ(a.screen, c.screen);
        EXPECT_EQ(a.beep, c.beep);
        // These two flags have no column because each belongs to one code, 22 for the minutes and
        // 24 for the new search. Comparing with the code also proves that the other rows leave
        // them false.
        EXPECT_EQ(a.withMinutes, c.result == 22);
        EXPECT_EQ(a.restartSearch, c.result == 24);
    }
}

TEST(ResultTable, EachCodeHasOneRow) {
    const auto& table = flow::ResultTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Starting past i compares each pair once and no row with itself. A second row for a code
        // would make its action depend on which one a lookup meets.
        for (std::size_t j = i + 1; j < table.size(); ++j)
            EXPECT_NE(table[i].result, table[j].result);
    }
}

TEST(ConfirmTable, FirstButtonPerScreen) {
    using K = flow::ConfirmKind;
    // The range reaches past both ends of the screens handled below, so that -1 and 28 to 30 must
    // come out as kNothing.
    for (int s = -1; s <= 30; ++s) {
        SCOPED_TRACE(s);
        const flow::ConfirmAction a = flow::ActionForConfirm(s);
        if (s == 1 || s == 4) {
            EXPECT_EQ(a.kind, K::kShowScreenAndSearch);
            // The next screen and the search come from one press: 1 leads to 2, and 4 leads to 5.
            EXPECT_EQ(a.screen, s + 1);
            EXPECT_FALSE(a.withMinutes);
        } else if (s == 3) {
            EXPECT_EQ(a.kind, K::kShowScreen);
            EXPECT_EQ(a.screen, 4);
            EXPECT_TRUE(a.withMinutes);
        } else if (s == 11 || s == 12 || s == 17 || (s >= 23 && s <= 27)) {
            EXPECT_EQ(a.kind, K::kCloseWindow);
        } else if ((s >= 13 && s <= 16) || (s >= 18 && s <= 22)) {
            // These return to screen 1 without searching; the search starts only when the user
            // confirms there.
            EXPECT_EQ(a.kind, K::kShowScreen);
            EXPECT_EQ(a.screen, 1);
        } else {
            EXPECT_EQ(a.kind, K::kNothing);
        }
    }
}

TEST(ScreenRules, WritingScreensAndFarewell) {
    for (int s = 0; s <= 27; ++s) {
        // 6 to 10 are the screens that results 17 to 21 pick in the table above.
        EXPECT_EQ(flow::InWritingScreen(s), s >= 6 && s <= 10) << s;
        EXPECT_EQ(flow::ExitSendsFarewell(s), s == 3 || s == 4) << s;
    }
}

TEST(MinutesText, RoundsTheTimePlusMarginUp) {
    const std::pair<int, const char*> cases[] = {{517, "9"}, {0, "1"},   {40, "1"},   {41, "2"},
                                                 {100, "2"}, {101, "3"}, {3541, "60"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(flow::MinutesText(seconds), text) << seconds;
    EXPECT_EQ(flow::MinutesPhrase(40), "1 minute");
    EXPECT_EQ(flow::MinutesPhrase(41), "2 minutes");
    EXPECT_EQ(flow::MinutesPhrase(3541), "60 minutes");
}

// Progress runs from 0 to 255, so 128 is 50.2 percent and shows as 50. The number is padded to
// three characters, which keeps the rest of the title at the same offset as it grows.
TEST(TitleText, PercentRightAlignedWhileWriting) {
    EXPECT_EQ(flow::TitleText(true, 0, "App"), "  0% - App");
    EXPECT_EQ(flow::TitleText(true, 128, "App"), " 50% - App");
    EXPECT_EQ(flow::TitleText(true, 255, "App"), "100% - App");
    EXPECT_EQ(flow::TitleText(false, 128, "App"), "App");
}

// A private folder for locks, removed afterwards.
class LockFolderTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/zq-lock-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string folder;
};

TEST_F(LockFolderTest, OneHolderPerNameUntilReleased) {
    {
        // The second holder is refused even within one process. All three objects end with this
        // scope, and that release is what lets the later one succeed.
        clsEnviron first(clsEnviron::kLockName, folder);
        EXPECT_EQ(first.IsFirstInstance(), 1);
        clsEnviron second(clsEnviron::kLockName, folder);
        EXPECT_EQ(second.IsFirstInstance(), 0);
        clsEnviron other("another name", folder);
        EXPECT_EQ(other.IsFirstInstance(), 1);
    }
    clsEnviron later(clsEnviron::kLockName, folder);
    EXPECT_EQ(later.IsFirstInstance(), 1);
}

TEST_F(LockFolderTest, LockIsHeldAcrossProcesses) {
    platform::InstanceLock held("cross process", folder);
    ASSERT_TRUE(held.Held());
    const pid_t child = fork();
    if (child == 0) {
        platform::InstanceLock again("cross process", folder);
        // Exit code 0 means the lock was refused, which is the outcome wanted. _exit leaves
        // without running the destructors and exit handlers the child copied from the test
        // process.
        _exit(again.Held() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The child has been reaped by now, so the only holder left to name is this process.
    const platform::InstanceLock second("cross process", folder);
    EXPECT_EQ(second.Failure().kind, platform::LockFailureKind::kHeldByOther);
    EXPECT_EQ(second.Failure().holderPid, getpid()) << "the holder, as the kernel names it";
}

// A process of user nobody listening on `socketName` until killed (-1 when it
// could not take the name).
pid_t PlantAsNobody(const std::string& socketName) {
    constexpr uid_t kNobody = 65534;
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        const bool planted = setresuid(kNobody, kNobody, kNobody) == 0 &&
                             platform::ListenOnUserSocket(socketName) >= 0;
        const char byte = planted ? '1' : '0';
        if (write(ready[1], &byte, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char byte = 0;
    const bool told = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    close(ready[1]);
    if (told && byte == '1') return child;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
}

// Anyone on the host can bind any abstract name: a process of another user on
// ours is gone round, and when it lets the name go, a run that takes it still
// finds the one that went round.
TEST_F(LockFolderTest, ANameTakenByAnotherUserNeitherStopsNorFoolsARun) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can act as another user";
    const std::string name = platform::InstanceLock("planted", folder).Name();
    const pid_t planter = PlantAsNobody(name);
    ASSERT_GT(planter, 0);
    const platform::InstanceLock first("planted", folder);
    ASSERT_TRUE(first.Held()) << first.Failure().detail;
    EXPECT_EQ(first.Name(), name);
    EXPECT_NE(first.HeldName(), name);
    const platform::InstanceLock whileTaken("planted", folder);
    EXPECT_EQ(whileTaken.Failure().kind, platform::LockFailureKind::kHeldByOther);
    EXPECT_EQ(whileTaken.Failure().holderPid, getpid());

    kill(planter, SIGKILL);
    waitpid(planter, nullptr, 0);
    const platform::InstanceLock onTheFreedName("planted", folder);
    EXPECT_FALSE(onTheFreedName.Held());
    EXPECT_EQ(onTheFreedName.Failure().kind, platform::LockFailureKind::kHeldByOther);
    EXPECT_EQ(onTheFreedName.Failure().holderPid, getpid());
}

// Whatever the name, the socket name fits an address, and names that differ
// only past what fits stay apart.
TEST(UserSocketName, AlwaysFitsAndKeepsNamesApart) {
    const std::string uid = std::to_string(geteuid());
    const std::string longName(300, 'x');
    struct Case {
        std::string name;
        std::string expected;  // "" when only the fit is checked
    };
    const Case cases[] = {
        {clsEnviron::kLockName, "zq5310-update/" + uid + "/" + clsEnviron::kLockName},
        {"a/b c", "zq5310-update/" + uid + "/a/b c"},
        {longName + "1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string socketName = platform::UserSocketName(c.name);
        EXPECT_LE(socketName.size(), sizeof(sockaddr_un::sun_path) - 1);
        if (!c.expected.empty()) {
            EXPECT_EQ(socketName, c.expected);
        }
    }
    EXPECT_NE(platform::UserSocketName(longName + "1"), platform::UserSocketName(longName + "2"));
    // A long name's lock and its sibling are two sockets, both usable, and
    // so is a name of either's family.
    const platform::InstanceLock lock(longName, "");
    ASSERT_TRUE(lock.Held()) << lock.Failure().detail;
    const platform::UserSocketNames call = lock.SiblingNames(".call");
    const std::string alternate = platform::AlternateSocketName(call);
    EXPECT_TRUE(call.Contains(alternate));
    EXPECT_FALSE(platform::UserSocketNamesOf(longName).Contains(alternate));
    EXPECT_NE(alternate, platform::AlternateSocketName(call));
    for (const std::string& socketName : {call.primary, alternate}) {
        SCOPED_TRACE(socketName);
        EXPECT_LE(socketName.size(), sizeof(sockaddr_un::sun_path) - 1);
        const int sibling = platform::ListenOnUserSocket(socketName);
        EXPECT_GE(sibling, 0);
        if (sibling >= 0) close(sibling);
    }
}

TEST_F(LockFolderTest, PortNumberStaysInRange) {
    clsEnviron env("ports", folder);
    EXPECT_EQ(env.PortNumber(), 1);
    EXPECT_EQ(env.MinPort(), 1);
    EXPECT_EQ(env.MaxPort(), 256);
    EXPECT_EQ(env.SetPortNumber(7), 7);
    // A refused number changes nothing: the call returns the 7 set before. The upper bound itself,
    // 256, is accepted below.
    for (int bad : {0, 257, -5}) EXPECT_EQ(env.SetPortNumber(bad), 7) << bad;
    EXPECT_EQ(env.SetPortNumber(256), 256);
}

class OverlayFileTest : public LockFolderTest {
  protected:
    // The temporary stream closes at the end of its statement, so the text is in the file before
    // AttachFile gets the path. The reference returned is to the fixture's own store, which is new
    // for each test.
    clsGTex& Overlay(const std::string& text) {
        const std::string path = folder + "/overlay.txt";
        std::ofstream(path) << text;
        store.AttachFile(path);
        return store;
    }
    clsGTex store;
};

TEST(StartUp, BuiltInOverlayPassesAndGivesTheSize) {
    clsGTex texts;
    AttachBuiltInOverlay(texts);
    EXPECT_TRUE(startup::MarkerIntact(texts));
    const auto size = startup::ReadFormSize(texts);
    // Stops the test here when there is no size, since reading an empty optional is undefined.
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, 440);
    EXPECT_EQ(size->height, 200);
}

TEST_F(OverlayFileTest, LowerCaseMarkerFails) {
    // The section is present, but the comparison of its text respects case.
    EXPECT_FALSE(startup::MarkerIntact(Overlay("#Sys_Ovl\novl\n#End_Of_Ovl\n")));
}

TEST_F(OverlayFileTest, MissingMarkerFails) {
    // The text OVL alone is not enough; it has to stand under the right section name.
    EXPECT_FALSE(startup::MarkerIntact(Overlay("#Other\nOVL\n#End_Of_Ovl\n")));
}

TEST_F(OverlayFileTest, FormSizeThatIsNotANumberIsRefused) {
    // One bad line refuses the whole size: 44x is not read as 44, and the valid 200 does not
    // rescue it.
    EXPECT_FALSE(startup::ReadFormSize(Overlay("#Sys_Form_Size\n44x\n200\n#End_Of_Ovl\n")));
}

TEST_F(OverlayFileTest, FormSizeWithBlanksAndSignReads) {
    // Blanks on either side and a leading plus are accepted, unlike the trailing letter above.
    const auto size = startup::ReadFormSize(Overlay("#Sys_Form_Size\n 450 \n+210\n#End_Of_Ovl\n"));
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, 450);
    EXPECT_EQ(size->height, 210);
}

}  // namespace
