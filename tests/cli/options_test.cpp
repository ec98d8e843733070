#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "cli/CliOptions.h"
#include "cli/ExitCodes.h"

namespace {

// One command line and what it must give. When ok is false the fields after it are not compared,
// so their values in such a row mean nothing.
struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    bool ok;
    bool yes;
    int port;
    bool help;
    bool version;
};

TEST(CliOptions, ParsesTheCommandLine) {
    // The rows mark the edges of the port range: 256 is taken and 257 is refused. Zero is refused
    // when it is typed, because port 0 in the result stands for a line that named no port, as the
    // "nothing" row shows.
    const OptionCase cases[] = {
        {"nothing", {}, true, false, 0, false, false},
        {"yes", {"--yes"}, true, true, 0, false, false},
        {"short yes", {"-y"}, true, true, 0, false, false},
        {"port", {"--port", "7"}, true, false, 7, false, false},
        {"port joined", {"--port=256"}, true, false, 256, false, false},
        {"short port and yes", {"-p", "1", "-y"}, true, true, 1, false, false},
        {"help", {"--help"}, true, false, 0, true, false},
        {"version", {"-V"}, true, false, 0, false, true},
        {"port zero", {"--port", "0"}, false, false, 0, false, false},
        {"port too high", {"--port=257"}, false, false, 0, false, false},
        {"port neither number nor path", {"--port", "COM3"}, false, false, 0, false, false},
        {"port with trailing text", {"--port", "3x"}, false, false, 0, false, false},
        {"port negative", {"--port", "-1"}, false, false, 0, false, false},
        {"port missing", {"--port"}, false, false, 0, false, false},
        {"port empty", {"--port="}, false, false, 0, false, false},
        {"unknown", {"--force"}, false, false, 0, false, false},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const cli::ParsedOptions parsed = cli::ParseCliOptions(c.args);
        EXPECT_EQ(parsed.ok, c.ok);
        // A refused line must bring an error text; its options are not looked at.
        if (!c.ok) {
            EXPECT_FALSE(parsed.error.empty());
            continue;
        }
        EXPECT_EQ(parsed.options.assumeYes, c.yes);
        EXPECT_EQ(parsed.options.port, c.port);
        EXPECT_EQ(parsed.options.help, c.help);
        EXPECT_EQ(parsed.options.version, c.version);
    }
}

TEST(CliOptions, PicksRadiosBySerialOrAll) {
    // Serials are kept as text and in the order given, so the zeros in front of "00000001"
    // survive. Both spellings, with a space and with "=", add to the same list, and --all may
    // stand beside them.
    const auto parsed = cli::ParseCliOptions(
        {"--serial", "00000001", "--check", "--serial=A7-x_2", "--all", "--yes"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_TRUE(parsed.options.all);
    EXPECT_TRUE(parsed.options.check);
    EXPECT_EQ(parsed.options.serials, (std::vector<std::string>{"00000001", "A7-x_2"}));
    EXPECT_EQ(parsed.options.port, 0);

    // The first three rows have a serial that is missing, empty or has a space in it. The last two
    // name a port together with --all or --serial, which is refused in either order.
    const std::vector<std::vector<std::string>> refused = {
        {"--serial"},
        {"--serial="},
        {"--serial", "ZQ 1"},
        {"--all", "--port", "3"},
        {"--port=3", "--serial", "1"},
    };
    for (const auto& args : refused) {
        SCOPED_TRACE(args.back());
        const auto r = cli::ParseCliOptions(args);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.empty());
    }
    // --check goes with a port: the conflict above lies between a port and the choice of radios.
    EXPECT_TRUE(cli::ParseCliOptions({"--check", "--port", "3"}).ok);
}

TEST(CliOptions, ReadsTheCommandLineAsGetoptLongDoes) {
    struct PortCase {
        const char* name;
        std::vector<std::string> args;
        int port;
        std::string path;
        bool yes;
    };
    const PortCase cases[] = {
        {"value joined by =", {"--port=3"}, 3, "", false},
        {"bundled short options", {"-yp", "3"}, 3, "", true},
        {"bundled with the value", {"-yp3"}, 3, "", true},
        {"abbreviated long name", {"--po", "3", "--ye"}, 3, "", true},
        {"device path", {"--port", "/dev/ttyUSB2"}, 3, "/dev/ttyUSB2", false},
        {"ACM device path", {"-p", "/dev/ttyACM0"}, 129, "/dev/ttyACM0", false},
        {"by-id link",
         {"--port=/dev/serial/by-id/usb-ZQ_5310-if00"},
         1,
         "/dev/serial/by-id/usb-ZQ_5310-if00",
         false},
        {"relative path", {"--port", "./COM4"}, 1, "./COM4", false},
        {"last port wins", {"--port", "/dev/ttyUSB0", "--port", "7"}, 7, "", false},
        {"end of options", {"-y", "--"}, 0, "", true},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.name);
        const cli::ParsedOptions parsed = cli::ParseCliOptions(c.args);
        ASSERT_TRUE(parsed.ok) << parsed.error;
        EXPECT_EQ(parsed.options.port, c.port);
        EXPECT_EQ(parsed.options.portPath, c.path);
        EXPECT_EQ(parsed.options.assumeYes, c.yes);
    }
    EXPECT_TRUE(cli::ParseCliOptions({"--allow-test-images"}).options.allowTestImages);
    // A second scan starts afresh, as getopt keeps its place between calls.
    EXPECT_EQ(cli::ParseCliOptions({"-yp", "5"}).options.port, 5);

    struct RefusedCase {
        std::vector<std::string> args;
        const char* says;
    };
    const RefusedCase refused[] = {
        {{"-yp"}, "option '-p' needs a value"},
        {{"--serial"}, "option '--serial' needs a value"},
        {{"-yx"}, "unknown option '-x'"},
        {{"-qv"}, "choose one"},
        {{"--force=1"}, "unknown option '--force'"},
        {{"--a"}, "unknown option '--a'"},  // --all or --allow-test-images
        {{"-y", "now"}, "unexpected argument 'now'"},
        {{"--", "-y"}, "unexpected argument '-y'"},
        {{"--yes=1"}, "option '--yes' takes no value"},
    };
    for (const RefusedCase& c : refused) {
        SCOPED_TRACE(c.args.front());
        const cli::ParsedOptions parsed = cli::ParseCliOptions(c.args);
        EXPECT_FALSE(parsed.ok);
        EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
    }
}

// getopt takes any unique prefix of a long option; the switch that lets a
// test build write a real radio is taken only as the whole word.
TEST(CliOptions, TestImagesAreAllowedOnlyByTheWholeWord) {
    // The text doubles as the verdict: a null pointer means that the line must be accepted and the
    // switch set.
    struct AllowCase {
        std::vector<std::string> args;
        const char* says;  // nullptr: accepted
    };
    // "--allo" is the shortest prefix that --all no longer fits, so from there on the parser knows
    // which option is meant and asks for the whole word. "--al" fits both and is simply unknown.
    // With a single hyphen the word is read as a bundle of short options and fails at its first
    // letter.
    const AllowCase cases[] = {
        {{"--allow-test-images"}, nullptr},
        {{"-y", "--allow-test-images", "--port", "3"}, nullptr},
        {{"--allo"}, "option '--allo' must be written in full: --allow-test-images"},
        {{"--allow"}, "option '--allow' must be written in full"},
        {{"--allow-test"}, "option '--allow-test' must be written in full"},
        {{"--allow-test-image"}, "option '--allow-test-image' must be written in full"},
        {{"-y", "--allow-t", "--port", "3"}, "option '--allow-t' must be written in full"},
        {{"--al"}, "unknown option '--al'"},  // --all or --allow-test-images
        {{"--allow-test-images=1"}, "option '--allow-test-images' takes no value"},
        {{"--allow-test-imagesx"}, "unknown option '--allow-test-imagesx'"},
        {{"-allow-test-images"}, "unknown option '-a'"},
    };
    for (const AllowCase& c : cases) {
        // The longer rows begin with "-y", so the second argument is the one that tells them
        // apart.
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
        const cli::ParsedOptions parsed = cli::ParseCliOptions(c.args);
        EXPECT_EQ(parsed.ok, c.says == nullptr) << parsed.error;
        // Checked for refused lines as well: a shortened or malformed switch must leave the
        // permission off, not just report an error.
        EXPECT_EQ(parsed.options.allowTestImages, c.says == nullptr);
        if (c.says != nullptr) {
            EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
        }
    }
    // Other options keep their abbreviations.
    EXPECT_TRUE(cli::ParseCliOptions({"--ye", "--tr"}).options.trace);
}

TEST(CliOptions, HelpIsShortAndFitsEightyColumns) {
    const std::string help = cli::UsageText("zq5310-update-cli");
    std::istringstream lines(help);
    int count = 0;
    // getline takes the newline away, so 80 counts the text of the line alone. The size is in
    // bytes, so a character outside ASCII would count more than once.
    for (std::string line; std::getline(lines, line); ++count) EXPECT_LE(line.size(), 80u) << line;
    // With 80 columns, 24 lines fill the classic terminal screen, so the help can be read without
    // scrolling.
    EXPECT_LE(count, 24);
    for (const char* option : {"--yes", "--port N|PATH", "--all", "--serial S", "--check",
                               "--trace", "--allow-test-images", "--help", "--version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    EXPECT_NE(help.find("zq5310-update-cli(1)"), std::string::npos);
}

TEST(CliOptions, ReadmeListsTheSameExitCodes) {
    std::ifstream in(ZQ_README);
    // Without this stop a file that did not open would show up as one missing row for each exit
    // code.
    ASSERT_TRUE(in.is_open());
    std::stringstream readme;
    readme << in.rdbuf();
    for (const cli::ExitCodeRow& row : cli::ExitCodeTable()) {
        // The row is built with single spaces around the cells, so a readme table padded to align
        // its columns would not match. The meaning must be the same word for word.
        const std::string line = "| " + std::to_string(static_cast<int>(row.code)) + " | " +
                                 std::string(row.meaning) + " |";
        EXPECT_NE(readme.str().find(line), std::string::npos) << line;
    }
}

TEST(CliOptions, ManualPageListsTheSameExitCodes) {
    std::ifstream in(ZQ_CLI_MANPAGE);
    ASSERT_TRUE(in.is_open());
    std::stringstream page;
    page << in.rdbuf();
    // A copy to edit in place. Erasing one character at the match removes the backslash and leaves
    // the hyphen, and the next search starts at that hyphen, so "\-\-all" becomes "--all" in two
    // steps.
    std::string text = page.str();
    // roff writes a hyphen as "\\-".
    for (std::size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at))
        text.erase(at, 1);
    for (const cli::ExitCodeRow& row : cli::ExitCodeTable()) {
        // The newline after the number keeps a code such as 1 from being found at the start of 13,
        // and the one after the meaning lets nothing follow it on its line.
        const std::string entry = ".TP\n.B " + std::to_string(static_cast<int>(row.code)) + "\n" +
                                  std::string(row.meaning) + "\n";
        EXPECT_NE(text.find(entry), std::string::npos) << entry;
    }
}

// Every long option of --help, in the manual page and in the shell's completion.
TEST(CliOptions, ManualPageAndCompletionKnowEveryOption) {
    // Gives an empty string when the file cannot be opened; the two assertions on empty text below
    // rely on that.
    const auto read = [](const char* path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    std::string page = read(ZQ_CLI_MANPAGE);
    for (std::size_t at = page.find("\\-"); at != std::string::npos; at = page.find("\\-", at))
        page.erase(at, 1);
    const std::string completion = read(ZQ_CLI_COMPLETION);
    ASSERT_FALSE(page.empty());
    ASSERT_FALSE(completion.empty());
    const std::string help = cli::UsageText("zq5310-update-cli");
    int options = 0;
    // Walks the help text from one "--" to the next. The name ends at the first character that is
    // neither a hyphen nor a small letter, so "--port N|PATH" yields "--port".
    for (std::size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at)) {
        const std::size_t end = help.find_first_not_of("-abcdefghijklmnopqrstuvwxyz", at);
        const std::string option = help.substr(at, end - at);
        // Moves past the name before the next search, which would otherwise find the same hyphens
        // again. If the name ends the text, this is npos and the loop ends.
        at = end;
        ++options;
        EXPECT_NE(page.find(option), std::string::npos) << option << " in the manual page";
        // As a whole word: "--all" is no proof of "--allow-test-images".
        bool completed = false;
        // Tries each place where the name occurs until one ends as a word. For "--all", a hit
        // inside "--allow-test-images" is followed by 'o' and does not count.
        for (std::size_t w = completion.find(option); w != std::string::npos && !completed;
             w = completion.find(option, w + 1)) {
            // When the name ends the text, the index equals the size, where a string yields a null
            // character; that counts as the end of the word.
            const char next = completion[w + option.size()];
            completed = next != '-' && (next < 'a' || next > 'z');
        }
        EXPECT_TRUE(completed) << option << " completed";
    }
    // Guards against a loop that found nothing and so checked nothing. It counts occurrences, so
    // an option named twice in the help counts twice.
    EXPECT_GE(options, 7);
}

TEST(ExitCodes, EachOutcomeHasItsOwnCode) {
    std::set<int> codes;
    for (const cli::ExitCodeRow& row : cli::ExitCodeTable())
        EXPECT_TRUE(codes.insert(row.code).second) << row.code;

    struct ScreenCase {
        int screen;
        int code;
    };
    const ScreenCase screens[] = {
        {0, cli::kExitDeclined},
        {1, cli::kExitDeclined},
        {3, cli::kExitDeclined},
        {4, cli::kExitDeclined},
        {11, cli::kExitDone},
        {12, cli::kExitDone},
        {13, cli::kExitNoRadio},
        {14, cli::kExitSeveralRadios},
        {15, cli::kExitPortNotAccessible},
        {16, cli::kExitNoAnswer},
        {17, cli::kExitRefused},
        {18, cli::kExitTransferFailed},
        {22, cli::kExitTransferFailed},
        {23, cli::kExitUpdateFailed},
        {27, cli::kExitUpdateFailed},
        // No screen has these numbers: leaving there is a decline.
        {-1, cli::kExitDeclined},
        {28, cli::kExitDeclined},
        {1000, cli::kExitDeclined},
    };
    for (const ScreenCase& c : screens)
        EXPECT_EQ(cli::ExitCodeForScreen(c.screen), c.code) << "screen " << c.screen;

    EXPECT_EQ(cli::ExitCodeMeaning(cli::kExitUpdateFailed), "the firmware update failed");
    EXPECT_EQ(cli::ExitCodeMeaning(cli::kExitDone), "the update completed, or it was not needed");
    EXPECT_EQ(cli::ExitCodeMeaning(99), "");
}

// A record that could not be saved names the failure, unless the run
// completed or was stopped on request anyway.
TEST(ExitCodes, ARecordThatCouldNotBeSavedHasItsOwnCode) {
    struct Case {
        int code;
        const char* recordFailure;
        int result;
    };
    const Case cases[] = {
        {cli::kExitUpdateFailed, "", cli::kExitUpdateFailed},
        {cli::kExitUpdateFailed, "disk full", cli::kExitRecordNotSaved},
        {cli::kExitTransferFailed, "disk full", cli::kExitRecordNotSaved},
        {cli::kExitDone, "disk full", cli::kExitDone},
        {cli::kExitInterrupted, "disk full", cli::kExitInterrupted},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cli::ExitCodeAfterRecord(c.code, c.recordFailure), c.result)
            << c.code << " / " << c.recordFailure;
}

// A script learns first what it must see to: a failed radio before one that
// was stopped on request, and that stop before a completion.
TEST(ExitCodes, SeveralRadiosEndWithTheWorstCode) {
    // Two outcomes and the one that must win.
    struct Case {
        cli::ExitCode a, b, worst;
    };
    // Failures, an unsaved record among them, outrank an interruption, which in turn outranks
    // done, declined and would-write. Would-write outranks done, so a run in which one radio is
    // finished and another would be written reports the latter.
    const Case cases[] = {
        {cli::kExitDone, cli::kExitWouldWrite, cli::kExitWouldWrite},
        {cli::kExitUpdateFailed, cli::kExitDone, cli::kExitUpdateFailed},
        {cli::kExitRefused, cli::kExitWouldWrite, cli::kExitRefused},
        {cli::kExitUpdateFailed, cli::kExitInterrupted, cli::kExitUpdateFailed},
        {cli::kExitNoAnswer, cli::kExitInterrupted, cli::kExitNoAnswer},
        {cli::kExitNoRadio, cli::kExitInterrupted, cli::kExitNoRadio},
        {cli::kExitRecordNotSaved, cli::kExitInterrupted, cli::kExitRecordNotSaved},
        {cli::kExitInterrupted, cli::kExitDone, cli::kExitInterrupted},
        {cli::kExitInterrupted, cli::kExitWouldWrite, cli::kExitInterrupted},
        {cli::kExitInterrupted, cli::kExitDeclined, cli::kExitInterrupted},
        {cli::kExitInterrupted, cli::kExitInterrupted, cli::kExitInterrupted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " and " + std::to_string(c.b));
        // Asked both ways round, since the result must not depend on which radio finished first.
        EXPECT_EQ(cli::WorstExitCode(c.a, c.b), c.worst);
        EXPECT_EQ(cli::WorstExitCode(c.b, c.a), c.worst);
    }
}

}  // namespace

// JSON mode has nobody to answer a question: it must be told the answers.
TEST(CliOptions, JsonNeedsYesOrCheck) {
    // Choosing the radios with --all or --serial does not answer the question, so those lines are
    // refused without --yes or --check. --help and --doctor are accepted without either.
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"--json"}, false},
        {{"--json", "--all"}, false},
        {{"--serial", "1", "--json"}, false},
        {{"--json", "--yes"}, true},
        {{"--all", "--check", "--json"}, true},
        {{"--json", "--port", "3", "-y"}, true},
        {{"--json", "--help"}, true},
        {{"--doctor", "--json"}, true},
    };
    for (const auto& [args, ok] : cases) {
        SCOPED_TRACE(args.front() + " " + args.back());
        const auto parsed = cli::ParseCliOptions(args);
        EXPECT_EQ(parsed.ok, ok) << parsed.error;
        // Each line here holds --json, so the flag can be compared with the verdict itself: it
        // must be set on acceptance and stay false on refusal.
        EXPECT_EQ(parsed.options.json, ok);
    }
    EXPECT_FALSE(cli::ParseCliOptions({"--yes"}).options.json);
}
