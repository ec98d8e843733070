// Work done in a child process: its answer comes back whole, a child that
// ends without one is told apart, and it holds none of the caller's files.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/ChildCall.h"

namespace {

TEST(ChildCall, TheAnswerComesBackWholeInItsFields) {
    const std::string odd("a:1\n\0b", 6);
    const auto answer = platform::CallInChild([&] {
        std::string out;
        platform::PutField(out, odd);
        platform::PutField(out, "");
        platform::PutField(out, std::string(100000, 'x'));
        return out;
    });
    ASSERT_TRUE(answer.has_value());
    const auto fields = platform::TakeFields(*answer);
    ASSERT_TRUE(fields.has_value());
    ASSERT_EQ(fields->size(), 3u);
    EXPECT_EQ((*fields)[0], odd);
    EXPECT_EQ((*fields)[1], "");
    EXPECT_EQ((*fields)[2], std::string(100000, 'x'));
    for (const char* broken : {"3:ab", "x:ab", "2ab", "-1:"})
        EXPECT_FALSE(platform::TakeFields(broken).has_value()) << broken;
}

TEST(ChildCall, AChildThatEndsWithoutAnAnswerGivesNone) {
    EXPECT_FALSE(platform::CallInChild([]() -> std::string { _exit(3); }).has_value());
    EXPECT_EQ(platform::CallInChild([] { return std::string(); }), std::string());
}

// A child stuck on a hung folder must hold no port, lock or output of the
// caller's: it keeps its answer's descriptor alone.
TEST(ChildCall, TheChildKeepsNoDescriptorButItsAnswers) {
    const int held = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(held, 0);
    const auto answer = platform::CallInChild([] {
        std::string open;
        DIR* dir = opendir("/proc/self/fd");
        if (dir == nullptr) return std::string("no /proc");
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.' && std::stoi(entry->d_name) != dirfd(dir))
                open += std::string(entry->d_name) + " ";
        closedir(dir);
        return open;
    });
    close(held);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(std::count(answer->begin(), answer->end(), ' '), 1) << "open: " << *answer;
}

}  // namespace
