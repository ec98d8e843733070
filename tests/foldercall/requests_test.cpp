// The folder-call program takes its request as a peer's: only a whole
// request of a verb it knows, with fields that fit, gets an answer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Fields.h"
#include "platform/FolderCallProgram.h"
#include "platform/ProgramCall.h"
#include "tests/sequence/TempFolder.h"

namespace {

std::optional<std::string> Ask(const std::string& request) {
    const std::string program = platform::FolderCallProgramFor(platform::RunningProgram());
    EXPECT_FALSE(program.empty()) << "no folder-call program beside " << platform::RunningProgram();
    return platform::CallProgram(program, request);
}

TEST(FolderCallRequests, OnlyAWholeRequestThatFitsItsVerbIsAnswered) {
    TempFolder folder;
    const std::string log = folder.path + "/x.log";
    struct Case {
        const char* name;
        std::vector<std::string> request;
    };
    const Case kRefused[] = {
        {"no verb", {}},
        {"an unknown verb", {"format-disk", folder.path}},
        {"a relative log", {"log-append", "x.log", "bytes"}},
        {"not a log's name", {"log-append", folder.path + "/notes.txt", "bytes"}},
        {"a path cut short", {"log-sync", folder.path + std::string("/a\0.log", 7)}},
        {"a field too many", {"log-sync", log, "extra"}},
        {"no count to keep", {"log-make", folder.path, "ten"}},
        {"a relative record folder", {"record-read", "state", "", "", "", "0", "0"}},
        {"a record read cut short", {"record-read", ""}},
        {"an area that is none", {"record-change", "add", "radio", "6", folder.path, "0", "0"}},
        {"an unknown change", {"record-change", "erase", "radio", "1", folder.path, "0", "0"}},
        {"an owner that is not a number",
         {"record-change", "add", "radio", "1", folder.path, "root", "0"}},
        {"a place cut short", {"record-change", "add", "radio", "1", folder.path, "0"}},
    };
    for (const Case& c : kRefused) {
        EXPECT_FALSE(Ask(platform::JoinFields(c.request)).has_value()) << c.name;
    }
    EXPECT_FALSE(Ask("12:not fields").has_value()) << "not fields";
    EXPECT_FALSE(std::filesystem::exists(folder.path + "/notes.txt"));

    // The same verbs with fitting fields are answered, and do their work.
    const std::string uid = std::to_string(geteuid());
    const std::string gid = std::to_string(getegid());
    const std::string state = folder.path + "/state";
    const auto changed =
        Ask(platform::JoinFields({"record-change", "add", "radio", "3", state, uid, gid}));
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(platform::TakeFields(*changed), (std::vector<std::string>{"1", ""}));
    const auto read = Ask(platform::JoinFields({"record-read", state, "", "", "", "0", "0"}));
    ASSERT_TRUE(read.has_value());
    const auto fields = platform::TakeFields(*read);
    ASSERT_TRUE(fields.has_value());
    // The problem's kind (none), path and reason, the record, then the place.
    ASSERT_EQ(fields->size(), 7u);
    EXPECT_EQ((*fields)[0], "0");
    EXPECT_EQ((*fields)[2], "");
    EXPECT_NE((*fields)[3].find("\n3 radio\n"), std::string::npos) << (*fields)[3];
    EXPECT_EQ((*fields)[4], state);
    EXPECT_EQ(Ask(platform::JoinFields({"log-append", log, "bytes"})), "2") << "ENOENT, not made";
    // A place without a path is where no state folder could be told: the
    // save fails with its reason, and no area may be opened.
    const auto nowhere =
        Ask(platform::JoinFields({"record-change", "add", "radio", "3", "", uid, gid}));
    ASSERT_TRUE(nowhere.has_value());
    const auto failed = platform::TakeFields(*nowhere);
    ASSERT_TRUE(failed.has_value());
    ASSERT_EQ(failed->size(), 2u);
    EXPECT_EQ((*failed)[0], "0");
    EXPECT_FALSE((*failed)[1].empty());
}

}  // namespace
