/*
 * Checks keyed text lookups against a built-in table, small inline tables and temporary files. A
 * line starting with "#" opens a key, and line n of that key is the nth line below it, counted
 * from zero and running on through later key lines. One store is shared by the lookups of a test,
 * so their order matters: earlier calls have already moved the scan and the reading place.
 * LinesRead and KeyCount make that state visible, and several tests compare LinesRead before and
 * after a call to pin down its cost. Failures are expected as one fixed error text.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "text/BuiltInOverlay.h"
#include "text/clsGTex.h"

namespace {

const std::string kError = "**** ERROR !!! ****";

struct BuiltInStore : testing::Test {
    // GoogleTest builds a new fixture for each test, so the counters start afresh with each store.
    // The fatal assertion keeps a test body from running when the attach fails.
    void SetUp() override { ASSERT_EQ(AttachBuiltInOverlay(store), 1); }
    clsGTex store;
};

TEST_F(BuiltInStore, AnswersLookupsAcrossTheOverlay) {
    struct Case {
        const char* key;
        int line;
        const char* value;
    };
    const Case cases[] = {
        {"Sys_Ovl", 0, "OVL"},
        {"Sys_Ovl", 1, ""},  // the blank line below the value
        {"Sys_Ovl", 2, "//==== Application title ===="},
        {"Sys_AppTitle", 0, "ZQ-5310 Firm Update (Release E2)"},
        {"Sys_Font_Name", 1, "#Sys_Font_Size"},  // the next key's own line
        {"GI_AppInd_Opt_ComSel_OutofRange", 1, "#"},
        {"App_MenuList", 1, " +&Open"},
        {"Seq_Message_OpWarn", 1, ""},
        {"Seq_Mess_Error_Top", 0, "Error "},
        {"Seq_Mess_SequenceTips", 3, "Standby          @%R"},
        {"Seq_Mess_Error_Main", 12,
         "Version          @$@The wrong firmware version is selected.@$@Confirm the firmware "
         "version."},
        {"sys_ovl", 0, "**** ERROR !!! ****"},
        {"Sys_Ovl ", 0, "**** ERROR !!! ****"},
        {"", 0, "**** ERROR !!! ****"},            // a lone "#" opens no key
        {"End_Of_Ovl", 0, "**** ERROR !!! ****"},  // nothing below the end marker
        {"Seq_Mess_Error_Main", 14, "#End_Of_Ovl"},
        {"Seq_Mess_Error_Main", 15, "**** ERROR !!! ****"},  // past the end of the text
        {"Sys_Ovl", -1, "**** ERROR !!! ****"},
    };
    for (const Case& c : cases) {
        // The trace adds key and line to a failure message, since the expectation is the same
        // source line for every case.
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.line));
        EXPECT_EQ(store.GetText(c.key, c.line), c.value);
    }
}

TEST_F(BuiltInStore, IndexesOnlyAsFarAsTheLookupNeeds) {
    EXPECT_EQ(store.GetText("Sys_Ovl", 0), "OVL");
    EXPECT_EQ(store.KeyCount(), 1);
    // Six lines up to and including "#Sys_Ovl", then the value line.
    EXPECT_EQ(store.LinesRead(), 7u);
}

TEST_F(BuiltInStore, ReadsRisingLinesOnceAndRestartsForALowerLine) {
    EXPECT_EQ(store.GetText("Sys_Form_Size", 1), "200");
    // Expected costs are differences because the first lookup also pays for scanning down to the
    // key.
    std::size_t before = store.LinesRead();
    EXPECT_EQ(store.GetText("Sys_Form_Size", 0), "440");  // back to the key line
    EXPECT_EQ(store.LinesRead() - before, 1u);

    before = store.LinesRead();
    EXPECT_EQ(store.GetText("Sys_Form_Size", 1), "200");
    EXPECT_EQ(store.GetText("Sys_Form_Size", 2), "");
    EXPECT_EQ(store.LinesRead() - before, 2u);

    before = store.LinesRead();
    EXPECT_EQ(store.GetText("Sys_Form_Size", 1), "200");  // lower again: skip line 0, read 1
    EXPECT_EQ(store.LinesRead() - before, 2u);
}

TEST_F(BuiltInStore, AMissingKeyCostsOneScanAndLaterLookupsUseTheIndex) {
    EXPECT_EQ(store.GetText("No_Such_Key", 0), kError);
    EXPECT_EQ(store.KeyCount(), 22);  // every key, the end marker included

    std::size_t before = store.LinesRead();
    EXPECT_EQ(store.GetText("Seq_Mess_Cancel", 0), "* Cancel *");
    EXPECT_EQ(store.LinesRead() - before, 1u);  // the value line alone

    before = store.LinesRead();
    EXPECT_EQ(store.GetText("No_Such_Key", 0), kError);
    EXPECT_EQ(store.GetText("Also_Missing", 3), kError);
    EXPECT_EQ(store.LinesRead(), before);
}

TEST_F(BuiltInStore, AFailedLookupKeepsTheKeysPlace) {
    EXPECT_EQ(store.GetText("Seq_Mess_Error_Main", 0).substr(0, 17), "None             ");
    EXPECT_EQ(store.GetText("Seq_Mess_Error_Main", 20), kError);
    const std::size_t before = store.LinesRead();
    EXPECT_EQ(store.GetText("Seq_Mess_Error_Main", 1).substr(0, 17), "RomImage_Open    ");
    EXPECT_EQ(store.LinesRead() - before, 1u);
}

TEST_F(BuiltInStore, OnlyTheFirstAttachCounts) {
    const char* const other[] = {"#Sys_Ovl", "XXX", "#End_Of_Ovl"};
    EXPECT_EQ(store.AttachLines(other), 0);
    // The 0 means that a source is already attached, not that the path is missing: a store without
    // a source accepts an unreadable path and returns 1.
    EXPECT_EQ(store.AttachFile("/nonexistent"), 0);
    EXPECT_EQ(store.GetText("Sys_Ovl", 0), "OVL");
}

TEST(OverlayStore, WithNothingAttachedEveryLookupFails) {
    clsGTex store;
    EXPECT_EQ(store.GetText("Sys_Ovl", 0), kError);
    EXPECT_EQ(store.GetText("End_Of_Ovl", 0), kError);
    // The scan gave up for good: attaching now does not revive it.
    const char* const table[] = {"#Sys_Ovl", "OVL"};
    EXPECT_EQ(store.AttachLines(table), 1);
    EXPECT_EQ(store.GetText("Sys_Ovl", 0), kError);
}

TEST(OverlayStore, TheScanStopsAtTheEndMarkerOrTheEndOfTheText) {
    const char* const marked[] = {"#A", "a0", "#End_Of_Ovl", "#Below", "b0"};
    clsGTex withMarker;
    withMarker.AttachLines(marked);
    EXPECT_EQ(withMarker.GetText("Below", 0), kError);
    EXPECT_EQ(withMarker.GetText("A", 1), "#End_Of_Ovl");
    EXPECT_EQ(withMarker.GetText("A", 2), "#Below");  // values run on past the marker
    EXPECT_EQ(withMarker.KeyCount(), 2);

    const char* const unmarked[] = {"#A", "a0", "#Last"};
    clsGTex withoutMarker;
    withoutMarker.AttachLines(unmarked);
    EXPECT_EQ(withoutMarker.GetText("Last", 0), kError);
    EXPECT_EQ(withoutMarker.GetText("Missing", 0), kError);
    EXPECT_EQ(withoutMarker.GetText("A", 0), "a0");
    EXPECT_EQ(withoutMarker.GetText("A", 2), kError);
}

// A key is everything after the "#", blanks included, so " spaced key " and "spaced key" differ.
// With a repeated key, the lookup answers from the earlier line.
TEST(OverlayStore, KeysKeepTheirBlanksAndTheFirstOfTwinsWins) {
    const char* const table[] = {"# spaced key ", "s0", "#Twin", "first", "#Twin", "second"};
    clsGTex store;
    store.AttachLines(table);
    EXPECT_EQ(store.GetText(" spaced key ", 0), "s0");
    EXPECT_EQ(store.GetText("spaced key", 0), kError);
    EXPECT_EQ(store.GetText("Twin", 0), "first");
}

TEST(OverlayStore, LongLinesAreCutTo1022Characters) {
    // The different ending shows which part survives: the first 1022 characters are all "x", so
    // "tail" must not appear. The lengths 1022 and 1023 test both sides of the limit.
    const std::string longLine = std::string(1500, 'x') + "tail";
    const std::string exact(1022, 'y');
    const std::string oneOver(1023, 'z');
    const char* const table[] = {"#Long",       longLine.c_str(), "after",
                                 exact.c_str(), oneOver.c_str(),  "#End_Of_Ovl"};
    clsGTex store;
    store.AttachLines(table);
    EXPECT_EQ(store.GetText("Long", 0), std::string(1022, 'x'));
    EXPECT_EQ(store.GetText("Long", 1), "after");  // the rest of the long line does not spill
    EXPECT_EQ(store.GetText("Long", 2), exact);
    EXPECT_EQ(store.GetText("Long", 3), std::string(1022, 'z'));
}

class OverlayFile : public testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name keep concurrent runs and different tests from sharing a file.
        // Only the path is made here; the file appears when Write is called.
        path = std::filesystem::temp_directory_path() /
               ("zq_overlay_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt");
    }
    void TearDown() override { std::filesystem::remove(path); }
    void Write(const std::string& content) {
        // Binary mode leaves the CR LF and LF endings as given. The stream closes on return, so
        // the content is complete before a store reads it.
        std::ofstream out(path, std::ios::binary);
        out << content;
    }
    std::filesystem::path path;
};

TEST_F(OverlayFile, AnswersLikeTheLineTable) {
    const std::string longLine = std::string(1100, 'x');
    Write("// comment\r\n#Sys_Ovl\r\nOVL\r\n\r\n#Long\n" + longLine +
          "\nafter\n#\n#Size\n440\n200\n"
          "#End_Of_Ovl\n#Below\nb0");
    clsGTex store;
    ASSERT_EQ(store.AttachFile(path.string()), 1);
    EXPECT_EQ(store.GetText("Sys_Ovl", 0), "OVL");
    EXPECT_EQ(store.GetText("Sys_Ovl", 1), "");
    EXPECT_EQ(store.GetText("Long", 0), std::string(1022, 'x'));
    EXPECT_EQ(store.GetText("Long", 1), "after");
    EXPECT_EQ(store.GetText("Long", 2), "#");
    EXPECT_EQ(store.GetText("Size", 1), "200");
    EXPECT_EQ(store.GetText("Size", 0), "440");
    EXPECT_EQ(store.GetText("Below", 0), kError);
    EXPECT_EQ(store.GetText("Size", 4), "b0");
    EXPECT_EQ(store.GetText("Size", 5), kError);
}

TEST_F(OverlayFile, AnUnreadableFileAnswersWithTheErrorText) {
    clsGTex store;
    // Attaching succeeds without the file being there; the failure shows up at the first lookup
    // and then stays.
    ASSERT_EQ(store.AttachFile(path.string()), 1);  // never written
    EXPECT_EQ(store.GetText("Sys_Ovl", 0), kError);
    Write("#Sys_Ovl\nOVL\n");  // too late: the scan has given up
    EXPECT_EQ(store.GetText("Sys_Ovl", 0), kError);
}

}  // namespace
