// A call to a program of ours: its answer comes back whole, a program that
// ends without one is told apart, and it gets nothing of the caller's but
// its request; the folder-call program is found where it is installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Fields.h"
#include "platform/FolderCallProgram.h"
#include "platform/ProgramCall.h"

namespace {

std::string Peer() {
    const std::string self = platform::RunningProgram();
    return self.substr(0, self.find_last_of('/')) + "/program_call_peer";
}

std::optional<std::vector<std::string>> Ask(const std::vector<std::string>& request) {
    const auto answer = platform::CallProgram(Peer(), platform::JoinFields(request));
    return answer ? platform::TakeFields(*answer) : std::nullopt;
}

TEST(ProgramCall, TheAnswerComesBackWholeInItsFields) {
    const std::string odd("a:1\n\0b", 6);
    // Larger than a pipe holds both ways, so neither side may wait for the other's end.
    const std::string large(1 << 20, 'x');
    const auto fields = Ask({"echo", odd, "", large});
    ASSERT_TRUE(fields.has_value());
    ASSERT_EQ(fields->size(), 3u);
    EXPECT_EQ((*fields)[0], odd);
    EXPECT_EQ((*fields)[1], "");
    EXPECT_EQ((*fields)[2], large);
    for (const char* broken : {"3:ab", "x:ab", "2ab", "-1:"})
        EXPECT_FALSE(platform::TakeFields(broken).has_value()) << broken;
    EXPECT_EQ(platform::NumberField("4294967295"), 4294967295u);
    for (const char* notNumber : {"", "-1", "4294967296", "1 ", "0x1"})
        EXPECT_FALSE(platform::NumberField(notNumber).has_value()) << notNumber;
}

TEST(ProgramCall, AProgramThatEndsWithoutAnAnswerGivesNone) {
    EXPECT_FALSE(platform::CallProgram(Peer(), platform::JoinFields({"leave"})).has_value());
    EXPECT_EQ(platform::CallProgram(Peer(), platform::JoinFields({"empty"})), std::string());
    EXPECT_FALSE(platform::CallProgram("/nonexistent/program", "").has_value());
}

// A program stuck on a hung folder must hold no port, lock or output of the
// caller's, and take no variable, blocked signal or process group of it.
TEST(ProgramCall, TheProgramGetsNothingOfTheCallers) {
    const int held = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(held, 0);
    setenv("ZQ_CALLER_ONLY", "1", 1);
    sigset_t term, previous;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, &previous);
    signal(SIGINT, SIG_IGN);
    const auto fields = Ask({"surroundings"});
    signal(SIGINT, SIG_DFL);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    unsetenv("ZQ_CALLER_ONLY");
    close(held);
    ASSERT_TRUE(fields.has_value());
    const std::vector<std::string> expected{"0 1 2",     "/dev/null", "0",
                                            "own group", "open",      "default"};
    EXPECT_EQ(*fields, expected);
}

struct Layout {
    const char* name;
    const char* beside;     // a file beside the running program, or nullptr
    const char* installed;  // a file in ../libexec/zq5310-update/, or nullptr
    mode_t mode;
    const char* found;  // under the temporary root, "" for none
};

TEST(FolderCallProgram, IsFoundBesideTheProgramElseWhereItIsInstalled) {
    const Layout kLayouts[] = {
        {"beside it", "bin/zq5310-folder-call", "libexec/zq5310-update/zq5310-folder-call", 0755,
         "bin/zq5310-folder-call"},
        {"installed", nullptr, "libexec/zq5310-update/zq5310-folder-call", 0755,
         "libexec/zq5310-update/zq5310-folder-call"},
        {"nowhere", nullptr, nullptr, 0755, ""},
        {"not a program", "bin/zq5310-folder-call", nullptr, 0644, ""},
    };
    for (const Layout& c : kLayouts) {
        SCOPED_TRACE(c.name);
        char pattern[] = "/tmp/zq-folder-call-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const std::string root = pattern;
        ASSERT_EQ(mkdir((root + "/bin").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((root + "/libexec").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((root + "/libexec/zq5310-update").c_str(), 0700), 0);
        for (const char* file : {c.beside, c.installed}) {
            if (file == nullptr) continue;
            std::ofstream(root + "/" + file) << "#!/bin/false\n";
            ASSERT_EQ(chmod((root + "/" + file).c_str(), c.mode), 0);
        }
        const std::string expected = *c.found ? root + "/" + c.found : "";
        EXPECT_EQ(platform::FolderCallProgramFor(root + "/bin/zq5310-update-cli"), expected);
        EXPECT_EQ(platform::FolderCallProgramFor("bin/zq5310-update-cli"), "") << "a relative path";
        std::filesystem::remove_all(root);
    }
}

}  // namespace
