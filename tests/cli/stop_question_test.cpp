#include <gtest/gtest.h>

#include "cli/StopQuestion.h"

namespace {

using cli::StopAnswer;

// Stopping leaves a half-written radio: only the word the prompt names stops,
// and a slip of the keyboard goes on writing.
TEST(StopQuestion, OnlyTheWordYesStops) {
    struct Case {
        const char* line;
        StopAnswer answer;
    };
    const Case kCases[] = {
        {"yes", StopAnswer::kStop},        {"YES", StopAnswer::kStop},
        {"Yes", StopAnswer::kStop},        {"  yes\r", StopAnswer::kStop},
        {"", StopAnswer::kGoOn},           {" ", StopAnswer::kGoOn},
        {"y", StopAnswer::kGoOn},          {"ye", StopAnswer::kGoOn},
        {"yess", StopAnswer::kGoOn},       {"no", StopAnswer::kGoOn},
        {"yes please", StopAnswer::kGoOn}, {"ok", StopAnswer::kGoOn},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string("answer \"") + c.line + "\"");
        EXPECT_EQ(cli::ReadStopAnswer(c.line), c.answer);
    }
}

TEST(StopQuestion, TheWarningNamesTheAreaWhenKnown) {
    EXPECT_NE(cli::StopWarning("SUB CPU").find("being written now (SUB CPU). If you stop"),
              std::string::npos);
    EXPECT_NE(cli::StopWarning("").find("being written now. If you stop"), std::string::npos);
}

}  // namespace
