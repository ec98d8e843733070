// The built-in overlay rebuilt from its description (sections, comments, keys, values and what
// follows them) and compared line for line, then read back key by key through the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "text/BuiltInOverlay.h"
#include "text/clsGTex.h"

namespace {

using Lines = std::vector<std::string>;

// One key of the overlay with the lines around it. Expected() writes the parts in the order of the
// fields: section header, comment, "#" and key, values, then the lines after.
struct KeyRow {
    const char* section;  // header opening a section before this key, or nullptr
    const char* comment;  // comment line right above the key line, or nullptr
    const char* key;
    Lines values;
    // Lines that follow the values but are not counted among them, blank or a lone "#". The layout
    // test expects them, while the read-back test does not ask for them.
    Lines after;
};

// Fills the name up to 17 columns, so "Boot" gets 13 spaces. The name must not be longer than 17:
// the subtraction is unsigned and would wrap to a huge count, which std::string refuses with an
// exception.
std::string Padded(const std::string& name, const std::string& text) {
    return name + std::string(17 - name.size(), ' ') + text;
}

// Builds one line for each step, in the order of `names`. The order counts, because a line's
// position is the index it is read back by: "Standby" is at index 3 and becomes the name, ten
// spaces and "@%R".
Lines StepLines() {
    const char* names[] = {"WaitEcho",
                           "Opening",
                           "Reset",
                           "Standby",
                           "RomFile_Open",
                           "RomFile_Load",
                           "RomFile_Ok",
                           "Ready",
                           "Start",
                           "CommOpen",
                           "Boot_Reset_On",
                           "Boot_Mode_ON",
                           "Boot_Reset_Off",
                           "Boot_Check_Setup",
                           "MoveFirmupMode",
                           "Boot_Check_Loop",
                           "BitRate_00_First",
                           "BitRate_00_Next",
                           "Bitrate_Send55",
                           "Bitrate_WaitAA",
                           "ModelChk",
                           "ModelChk_WaitAA",
                           "VerChk",
                           "VerChk_WaitAA",
                           "FlachChk_Setup",
                           "FlachChk",
                           "Firm_SendAdr",
                           "Firm_ReplyAdr_U",
                           "Firm_ReplyAdr_L",
                           "Firm_SendData",
                           "Firm_WaitAA",
                           "RomW_Setup",
                           "RomW_Setup_Wait",
                           "RomW_ChkRig",
                           "RomW_Key",
                           "RomW_StartAddChk",
                           "RomW_LoaderData",
                           "RomW_Data",
                           "RomW_Sum",
                           "Wake_Reset_Req",
                           "Wake_Reset_On",
                           "Wake_Mode_Off",
                           "Wake_Reset_Off",
                           "Completed"};
    // Only the steps with a text of their own; the others get a bare "@". The search runs from
    // `names` into this table, so a name misspelled here would match nothing and leave its step
    // with "@".
    const std::pair<const char*, const char*> texts[] = {
        {"Standby", "@%R"},
        {"RomFile_Open", "@$@Loading ROM Image File....."},
        {"RomFile_Ok", "@[OK]@%R@$"},
        {"Ready", "@$@=========================@$@Then Push [OK] to Start Writing.@$"},
        {"CommOpen", "@$@COM Open....."},
        {"Boot_Reset_On", "@[OK]@$@Connecting....."},
        {"Firm_SendAdr", "@[OK]@$@Pre Processing....."},
        {"RomW_LoaderData", "@[OK]@$@Writing System Data....."},
        {"RomW_Data", "@[OK]@$@Writing Application Data....."},
        {"Wake_Reset_Req", "@[OK]@$@Disconnecting....."},
        {"Completed", "@[OK]@$@$@Completed @(No.@%C@).@$"},
    };
    Lines out;
    for (const char* name : names) {
        std::string text = "@";
        for (const auto& [step, special] : texts) {
            // Turned into a std::string so that the characters are compared, not the two pointers.
            if (std::string(step) == name) text = special;
        }
        out.push_back(Padded(name, text));
    }
    return out;
}

// One line for each error, its position again being its index under Seq_Mess_Error_Main.
Lines ErrorLines() {
    // The ending shared by six of the errors, 141 characters long. ComOpen spells out a shorter
    // list of its own, with the port settings alone.
    const std::string checks =
        "@$@$@Check the following:@$@$@- The COM port settings.@$@- Cable connections.@$@- "
        "Transceiver power is ON.@$@- Fully charged battery is used.";
    return {
        Padded("None", "@$@"),
        Padded("RomImage_Open", "@$@Cannot open ROM image file."),
        Padded("RomImage_Format", "@$@Illegal ROM image file format."),
        Padded("ComOpen",
               "@$@Cannot open COM port.@$@$@Check the following:@$@$@- The COM port settings."),
        Padded("Boot", "@$@Cannot make boot mode." + checks),
        Padded("Bitrate", "@in bitrate setting." + checks),
        Padded("FirmUpload", "@in pre processing." + checks),
        Padded("RomData", "@in writing ROM data." + checks),
        Padded("WakeAgain", "@$@Cannot disconnect." + checks),
        Padded("MisMatch", "@$@Cannot write into this product."),
        Padded("Unknown", "@from COM Port." + checks),
        Padded("Model", "@$@The wrong firmware model is selected.@$@Confirm the firmware model."),
        Padded("Version",
               "@$@The wrong firmware version is selected.@$@Confirm the firmware version."),
    };
}

// Marks the one value whose wording is not checked. The layout test only wants a line there that
// is not empty and does not begin with "#", and the read-back test skips it.
const char* const kCopyrightPlaceholder = "<copyright>";

// The overlay's keys in the order they are laid out. A row with nullptr as its section stays in
// the section opened before it. An empty string among the values is a value with an index of its
// own, as in Seq_Message_OpWarn, whereas one in the last list is just a blank line. End_Of_Ovl has
// neither and closes the overlay.
std::vector<KeyRow> Description() {
    return {
        {"System", "//==== Marker ====", "Sys_Ovl", {"OVL"}, {""}},
        {nullptr,
         "//==== Application title ====",
         "Sys_AppTitle",
         {"ZQ-5310 Firm Update (Release E2)"},
         {""}},
        {nullptr, "//==== Object ====", "Sys_Form_Size", {"440", "200"}, {""}},
        {nullptr, "//==== Font ====", "Sys_Font_Name", {"Arial"}, {}},
        {nullptr, nullptr, "Sys_Font_Size", {"10"}, {}},
        {nullptr, nullptr, "Sys_Font_CharSet", {"1"}, {""}},
        {"Application",
         "//==== Menu List ====",
         "App_MenuList",
         {"+&File", " +&Open", " +E&xit", "+&COM Port", " +COM &1", " +COM &2", " +COM &3",
          " +COM &4", " +&More..."},
         {""}},
        {nullptr,
         "//==== Button Caption ====",
         "App_ButtonCaption",
         {"OK", "Cancel", "Exit"},
         {""}},
        {nullptr,
         "//==== Dialog - File Open ====",
         "App_Dialog_FOpen",
         {"mot", "ROM image files (*.mot)|*.mot|All files (*.*)|*.*"},
         {"", ""}},
        {"COM Port Setting", nullptr, "GI_AppInd_Opt_ComSel_Caption", {"COM Port"}, {}},
        {nullptr,
         nullptr,
         "GI_AppInd_Opt_ComSel_Notice",
         {"Specify the COM port number. (1 - 256)"},
         {}},
        {nullptr, nullptr, "GI_AppInd_Opt_ComSel_Buttons", {"OK", "Cancel"}, {}},
        {nullptr, nullptr, "GI_AppInd_Opt_ComSel_SizeOfButtons", {"Cancel+++"}, {}},
        {nullptr,
         nullptr,
         "GI_AppInd_Opt_ComSel_OutofRange",
         {"The numerical value is outside the range."},
         {"#"}},
        {"Sequence",
         "//==== Startup Message ====",
         "Seq_Message_00",
         {"ZQ-5310 Firm Update (Release E2)", kCopyrightPlaceholder},
         {"#"}},
        {nullptr,
         "//==== Opening Warning ====",
         "Seq_Message_OpWarn",
         {"For ZQ-5310 ONLY.", "", "CAUTION !", "NEVER write to *** transceivers."},
         {"#"}},
        {nullptr, "//==== Firmware file ====", "Seq_File_Flashw", {"FLASHW.FRM"}, {""}},
        {nullptr, "//==== Sequence tips ====", "Seq_Mess_SequenceTips", StepLines(), {"#", ""}},
        {nullptr, "//==== Cancel message ====", "Seq_Mess_Cancel", {"* Cancel *"}, {""}},
        {nullptr, "//==== Error message ====", "Seq_Mess_Error_Top", {"Error "}, {}},
        {nullptr, nullptr, "Seq_Mess_Error_Main", ErrorLines(), {""}},
        {nullptr, nullptr, "End_Of_Ovl", {}, {}},
    };
}

// Flattens the rows into plain lines. The first row gives the rule, "// System", the rule, a blank
// line, "//==== Marker ====", "#Sys_Ovl", "OVL" and a blank line.
Lines Expected() {
    const std::string rule = "//" + std::string(46, '-');
    Lines out;
    for (const KeyRow& row : Description()) {
        if (row.section != nullptr) {
            out.insert(out.end(), {rule, std::string("// ") + row.section, rule});
            // Only the first section has a blank line between its header and what follows.
            if (std::string(row.section) == "System") out.push_back("");
        }
        if (row.comment != nullptr) out.push_back(row.comment);
        out.push_back(std::string("#") + row.key);
        out.insert(out.end(), row.values.begin(), row.values.end());
        out.insert(out.end(), row.after.begin(), row.after.end());
    }
    return out;
}

TEST(BuiltInOverlay, IsLaidOutLineForLine) {
    const Lines expected = Expected();
    const auto actual = BuiltInOverlayLines();
    // Has to stop the test on a mismatch, since the loop uses the indexes of `expected` on
    // `actual`.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // A std::string copy, so that the comparisons below are by content.
        const std::string line = actual[i];
        if (expected[i] == kCopyrightPlaceholder) {
            EXPECT_FALSE(line.empty());
            // Also defined for an empty line, where index 0 of a std::string gives the terminating
            // null.
            EXPECT_NE(line[0], '#');
            continue;
        }
        EXPECT_EQ(line, expected[i]);
    }
    EXPECT_EQ(actual.back(), std::string("#End_Of_Ovl"));
}

TEST(BuiltInOverlay, StepAndErrorLinesHaveTheirCountsAndWidths) {
    const auto actual = BuiltInOverlayLines();
    std::size_t longest = 0;
    for (const char* line : actual) longest = std::max(longest, std::string(line).size());
    // The longest line is the "Boot" error: 17 columns of name, 25 characters of its own text and
    // the 141 of the shared checks make 183.
    EXPECT_EQ(longest, 183u);
    // Guards the description itself: a step or an error dropped from the lists above shows here as
    // a wrong count.
    EXPECT_EQ(StepLines().size(), 44u);
    EXPECT_EQ(ErrorLines().size(), 13u);
}

TEST(BuiltInOverlay, EveryValueReadsBackThroughTheStore) {
    clsGTex store;
    // Nothing can be read back unless the overlay was attached, so anything but 1 ends the test.
    ASSERT_EQ(AttachBuiltInOverlay(store), 1);
    for (const KeyRow& row : Description()) {
        SCOPED_TRACE(row.key);
        // The index given to GetText counts from 0 within the key, so for Sys_Form_Size 0 reads
        // "440" and 1 reads "200". A key without values passes with nothing asked.
        for (std::size_t i = 0; i < row.values.size(); ++i) {
            if (row.values[i] == kCopyrightPlaceholder) continue;
            EXPECT_EQ(store.GetText(row.key, static_cast<int>(i)), row.values[i]) << i;
        }
    }
    // Uses the constants from the overlay's header rather than the literals in Description(), so
    // the two cannot drift apart from the stored text unnoticed.
    EXPECT_EQ(store.GetText(kOverlayMarkerKey, 0), kOverlayMarkerValue);
}

}  // namespace
