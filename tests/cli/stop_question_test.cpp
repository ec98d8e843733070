#include <gtest/gtest.h>

#include <sstream>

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

// Asked, asked again, answered: only the answer ends the question, and
// without a keyboard nothing is asked at all.
TEST(StopQuestion, OnlyAnAnswerOrTheKeyboardGoingEndsTheQuestion) {
    const cli::StopQuestion::Words words{"Writing.", "No keyboard.", "Stop? "};
    std::ostringstream out;
    cli::StopQuestion stop(out, 0);
    ASSERT_TRUE(stop.Ask(words, true));
    stop.AskAgain();
    EXPECT_TRUE(stop.Asking()) << "a second Ctrl+C alone does not stop";
    EXPECT_EQ(stop.Answer("y"), StopAnswer::kGoOn);
    EXPECT_FALSE(stop.Asking());
    EXPECT_NE(out.str().find("The update goes on.\n"), std::string::npos) << out.str();

    ASSERT_TRUE(stop.Ask(words, true));
    stop.InputClosed();
    EXPECT_FALSE(stop.Asking());
    EXPECT_NE(out.str().find("No answer: the update goes on."), std::string::npos);

    out.str("");
    EXPECT_FALSE(stop.Ask(words, false));
    EXPECT_FALSE(stop.Asking());
    EXPECT_EQ(out.str().find("Stop?"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("No keyboard."), std::string::npos);
}

}  // namespace
