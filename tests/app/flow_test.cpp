// The screen flow's tables and texts, the environment and the start-up checks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "app/LockFailureText.h"
#include "app/ResultTable.h"
#include "app/StartUp.h"
#include "app/clsEnviron.h"
#include "platform/InstanceLock.h"
#include "text/BuiltInOverlay.h"
#include "text/clsGTex.h"

namespace fs = std::filesystem;
using flow::kKeepScreen;

namespace {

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
        EXPECT_EQ(a.withMinutes, c.result == 22);
        EXPECT_EQ(a.restartSearch, c.result == 24);
    }
}

TEST(ResultTable, EachCodeHasOneRow) {
    const auto& table = flow::ResultTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        for (std::size_t j = i + 1; j < table.size(); ++j)
            EXPECT_NE(table[i].result, table[j].result);
    }
}

TEST(ConfirmTable, FirstButtonPerScreen) {
    using K = flow::ConfirmKind;
    for (int s = -1; s <= 30; ++s) {
        SCOPED_TRACE(s);
        const flow::ConfirmAction a = flow::ActionForConfirm(s);
        if (s == 1 || s == 4) {
            EXPECT_EQ(a.kind, K::kShowScreenAndSearch);
            EXPECT_EQ(a.screen, s + 1);
            EXPECT_FALSE(a.withMinutes);
        } else if (s == 3) {
            EXPECT_EQ(a.kind, K::kShowScreen);
            EXPECT_EQ(a.screen, 4);
            EXPECT_TRUE(a.withMinutes);
        } else if (s == 11 || s == 12 || s == 17 || (s >= 23 && s <= 27)) {
            EXPECT_EQ(a.kind, K::kCloseWindow);
        } else if ((s >= 13 && s <= 16) || (s >= 18 && s <= 22)) {
            EXPECT_EQ(a.kind, K::kShowScreen);
            EXPECT_EQ(a.screen, 1);
        } else {
            EXPECT_EQ(a.kind, K::kNothing);
        }
    }
}

TEST(ScreenRules, WritingScreensAndFarewell) {
    for (int s = 0; s <= 27; ++s) {
        EXPECT_EQ(flow::InWritingScreen(s), s >= 6 && s <= 10) << s;
        EXPECT_EQ(flow::ExitSendsFarewell(s), s == 3 || s == 4) << s;
    }
}

TEST(MinutesText, RoundsTheTimePlusMarginUp) {
    const std::pair<int, const char*> cases[] = {{517, "9"}, {0, "1"},   {40, "1"},   {41, "2"},
                                                 {100, "2"}, {101, "3"}, {3541, "60"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(flow::MinutesText(seconds), text) << seconds;
}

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
        char pattern[] = "/tmp/zq-lock-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string folder;
};

TEST_F(LockFolderTest, OneHolderPerNameUntilReleased) {
    {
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
        _exit(again.Held() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(LockFolderTest, PlantedLinkIsNotFollowed) {
    const std::string target = folder + "/elsewhere";
    std::ofstream(target) << "x";
    fs::create_symlink(target, folder + "/" + platform::LockFileName("planted"));
    platform::InstanceLock lock("planted", folder);
    EXPECT_FALSE(lock.Held());
}

// One place per user whatever the session's runtime folder, made private,
// and never a folder others can write to.
TEST_F(LockFolderTest, OnlyPrivateFoldersAreUsed) {
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_STATE_HOME"}) {
        const char* value = std::getenv(name);
        saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    chmod(folder.c_str(), 0700);
    const std::string state = folder + "/state/zq5310-update";
    setenv("XDG_STATE_HOME", (folder + "/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    EXPECT_EQ(platform::LockFolder(), state);
    struct stat info {};
    ASSERT_EQ(stat(state.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(platform::LockFolder(), state);
    chmod(state.c_str(), 0777);
    const platform::LockFolderChoice refused = platform::ChooseLockFolder();
    EXPECT_EQ(refused.folder, "");
    ASSERT_EQ(refused.problems.size(), 1u);
    EXPECT_EQ(refused.problems[0].folder, state);
    EXPECT_EQ(refused.problems[0].problem, "can be written by other users (mode 0777)");
    for (const auto& [name, value] : saved) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
}

// Each folder that cannot hold the lock gets the remedy for what is wrong
// with it: only another user's folder (as under sudo) asks for the logged-in user.
TEST_F(LockFolderTest, EachFolderProblemGetsItsOwnRemedy) {
    const char* savedValue = std::getenv("XDG_STATE_HOME");
    const std::optional<std::string> saved =
        savedValue ? std::optional<std::string>(savedValue) : std::nullopt;
    chmod(folder.c_str(), 0700);
    std::ofstream(folder + "/plain-file") << "x";
    const auto textFor = [](const std::string& stateHome) {
        setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
        platform::LockFailure failure;
        failure.kind = platform::LockFailureKind::kNoFolder;
        failure.folders = platform::ChooseLockFolder().problems;
        return LockFailureText(failure);
    };
    // Even root cannot make a folder inside a file.
    const std::string unwritable = textFor(folder + "/plain-file/state");
    EXPECT_NE(unwritable.find("XDG_STATE_HOME to a folder of your own that can be written"),
              std::string::npos)
        << unwritable;
    EXPECT_EQ(unwritable.find("logged in"), std::string::npos) << unwritable;

    setenv("XDG_STATE_HOME", (folder + "/state").c_str(), 1);
    ASSERT_EQ(platform::LockFolder(), folder + "/state/zq5310-update");
    chmod((folder + "/state/zq5310-update").c_str(), 0777);
    const std::string open = textFor(folder + "/state");
    EXPECT_NE(open.find("chmod go-w " + folder + "/state/zq5310-update"), std::string::npos)
        << open;
    EXPECT_EQ(open.find("logged in"), std::string::npos) << open;

    platform::LockFailure sudo;
    sudo.kind = platform::LockFailureKind::kNoFolder;
    sudo.folders = {{"/home/u/.local/state/zq5310-update", "belongs to user u, not to root",
                     platform::FolderProblemKind::kNotOwner}};
    EXPECT_NE(LockFailureText(sudo).find("Start the updater as the user who is logged in."),
              std::string::npos);
    if (saved)
        setenv("XDG_STATE_HOME", saved->c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
}

TEST(LockFileName, KeepsOnlySafeCharacters) {
    EXPECT_EQ(platform::LockFileName(clsEnviron::kLockName),
              "Ovak_QA-4242K_APP_Exclusive_Mutex_ZQ-5310.lock");
    EXPECT_EQ(platform::LockFileName("../x/y"), ".._x_y.lock");
    EXPECT_EQ(platform::LockFileName(".."), "_...lock");
}

TEST_F(LockFolderTest, PortNumberStaysInRange) {
    clsEnviron env("ports", folder);
    EXPECT_EQ(env.PortNumber(), 1);
    EXPECT_EQ(env.MinPort(), 1);
    EXPECT_EQ(env.MaxPort(), 256);
    EXPECT_EQ(env.SetPortNumber(7), 7);
    for (int bad : {0, 257, -5}) EXPECT_EQ(env.SetPortNumber(bad), 7) << bad;
    EXPECT_EQ(env.SetPortNumber(256), 256);
}

class OverlayFileTest : public LockFolderTest {
  protected:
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
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, 440);
    EXPECT_EQ(size->height, 200);
}

TEST_F(OverlayFileTest, LowerCaseMarkerFails) {
    EXPECT_FALSE(startup::MarkerIntact(Overlay("#Sys_Ovl\novl\n#End_Of_Ovl\n")));
}

TEST_F(OverlayFileTest, MissingMarkerFails) {
    EXPECT_FALSE(startup::MarkerIntact(Overlay("#Other\nOVL\n#End_Of_Ovl\n")));
}

TEST_F(OverlayFileTest, FormSizeThatIsNotANumberIsRefused) {
    EXPECT_FALSE(startup::ReadFormSize(Overlay("#Sys_Form_Size\n44x\n200\n#End_Of_Ovl\n")));
}

TEST_F(OverlayFileTest, FormSizeWithBlanksAndSignReads) {
    const auto size = startup::ReadFormSize(Overlay("#Sys_Form_Size\n 450 \n+210\n#End_Of_Ovl\n"));
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, 450);
    EXPECT_EQ(size->height, 210);
}

}  // namespace
