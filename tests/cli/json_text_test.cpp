/*
 * Pins the exact text that the JSON side of the command line program produces. It checks the
 * escaping of single strings, then whole event lines, then the shape of a real timestamp. The
 * event test gives the writer a string stream and a clock function that returns a fixed time, so
 * the output can be compared byte for byte, key order and line ends included.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli/JsonEventWriter.h"
#include "cli/JsonText.h"

namespace {

TEST(JsonText, EscapesToPlainAscii) {
    const std::pair<std::string, std::string> cases[] = {
        {"ZQ-5310 00000001 A", R"("ZQ-5310 00000001 A")"},
        {"say \"hi\" \\ now", R"("say \"hi\" \\ now")"},
        {"a\nb\tc\rd", R"("a\nb\tc\rd")"},
        {std::string("nul\0bell\a\x1f\x7f", 11), R"("nul\u0000bell\u0007\u001f\u007f")"},
        {"caf\xc3\xa9 \xe2\x82\xac", R"("caf\u00e9 \u20ac")"},
        {"\xf0\x9f\x93\xbb", R"("\ud83d\udcfb")"},  // beyond the basic plane: a surrogate pair
        // Not UTF-8: a lone continuation, a cut sequence, an overlong slash, a surrogate.
        {"a\x80z", R"("a\ufffdz")"},
        {"\xe2\x82", R"("\ufffd\ufffd")"},
        {"\xc0\xaf", R"("\ufffd\ufffd")"},
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
        {"\xe2\x82"
         "A",
         R"("\ufffd\ufffdA")"},
    };
    for (const auto& [text, json] : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(cli::JsonString(text), json);
    }
}

TEST(JsonEventWriter, WritesOneObjectALineWithTimeAndRadio) {
    std::ostringstream out;
    cli::JsonEventWriter writer(out, [] { return std::string("2026-12-15T21:43:16.123Z"); });
    const cli::RadioTag named{"ZQ-5310 00000001 A", "00000001", 4};
    // An empty tag still gives a "radio" object, with null in every field, while the null pointer
    // below leaves the whole key out.
    const cli::RadioTag unknown{};
    writer.AreaEnded(named, 3, 19);
    writer.Failed(&unknown, {9, 10, "line one\nline two", "why"});
    writer.Failed(nullptr, {std::nullopt, 4, "No radio", ""});
    writer.Outcome(named, {"completed", 25, 0, {1, 4}, 61, ""});
    // An empty last field, as in the outcome above, drops the "check" key; an empty area list is
    // still written, as [].
    writer.Outcome(named, {"not needed", 25, 0, {}, 2, "up_to_date"});
    EXPECT_EQ(out.str(),
              R"({"event":"area_result","time":"2026-12-15T21:43:16.123Z","radio":)"
              R"({"device":"ZQ-5310 00000001 A","serial":"00000001","port":4},"area":3,"code":19})"
              "\n"
              R"({"event":"error","time":"2026-12-15T21:43:16.123Z","radio":)"
              R"({"device":null,"serial":null,"port":null},"code":9,"exit_code":10,)"
              R"("message":"line one\nline two","reason":"why"})"
              "\n"
              R"({"event":"error","time":"2026-12-15T21:43:16.123Z","code":null,"exit_code":4,)"
              R"("message":"No radio"})"
              "\n"
              R"({"event":"outcome","time":"2026-12-15T21:43:16.123Z","radio":)"
              R"({"device":"ZQ-5310 00000001 A","serial":"00000001","port":4},)"
              R"("result":"completed","code":25,"exit_code":0,"areas_written":[1,4],"seconds":61})"
              "\n"
              R"({"event":"outcome","time":"2026-12-15T21:43:16.123Z","radio":)"
              R"({"device":"ZQ-5310 00000001 A","serial":"00000001","port":4},)"
              R"("result":"not needed","code":25,"exit_code":0,"areas_written":[],"seconds":2,)"
              R"("check":"up_to_date"})"
              "\n");
}

TEST(JsonEventWriter, TimeIsUtcWithMilliseconds) {
    const std::string time = cli::UtcTimeText();
    // This has to stop the test on failure, since the lines below index up to 19. A time such as
    // 2026-12-15T21:43:16.123Z has 24 characters.
    ASSERT_EQ(time.size(), 24u) << time;
    EXPECT_EQ(time[10], 'T');
    EXPECT_EQ(time[19], '.');
    EXPECT_EQ(time.back(), 'Z');
}

}  // namespace
