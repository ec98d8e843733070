// The record of unfinished areas: its file, and how the plan and the area
// pick use it.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "flow/RecordWords.h"
#include "sequence/clsUnfinishedAreas.h"
#include "tests/sequence/ScriptedRadio.h"
#include "tests/sequence/SeqFixture.h"
#include "tests/sequence/TempFolder.h"
#include "tests/sequence/WatchedSaves.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

namespace fs = std::filesystem;
using Entries = clsUnfinishedAreas::Entries;
using Record = clsUnfinishedAreas::Record;

const std::string kRadioA = "ZQ-5310 VR000001 A";
const std::string kRadioB = "ZQ-5310 VR000002 A";

std::string FileOf(const std::string& folder) {
    std::ifstream in(folder + "/" + clsUnfinishedAreas::kFileName);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& folder, const std::string& text) {
    std::ofstream(folder + "/" + clsUnfinishedAreas::kFileName) << text;
}

struct Warnings {
    std::vector<std::string> seen;
    clsUnfinishedAreas::WarningSink Sink() {
        return
            [this](const RecordWarning& warning) { seen.push_back(RecordWarningWords(warning)); };
    }
};

// Whatever the record's saver came to: the mark's result, polled as the
// sequence polls it.
RecordProblem Marked(clsUnfinishedAreas& record, const std::string& radio, int area) {
    record.BeginMark(radio, area);
    std::optional<RecordProblem> result;
    while (!(result = record.MarkResult())) std::this_thread::yield();
    return *result;
}

// A lock that cannot be taken: every change of the file fails from now on.
void BlockChanges(const std::string& folder) {
    const std::string lock = folder + "/." + clsUnfinishedAreas::kFileName + ".lock";
    fs::remove(lock);
    fs::create_directory(lock);
}

TEST(UnfinishedRecord, FormatIsOneEscapedLinePerEntryAndReadsBack) {
    const std::string odd = std::string("ZQ-5310 %\n\xff", 11) + "A";
    // Every plain character class at its edges, and an escape as the last byte.
    const std::string plain = "az.09_-AZ\t";
    const Record record = {{{3, kRadioA}, {1, ""}, {4, odd}, {2, plain}}, {{1, kRadioB}}};
    const std::string text = clsUnfinishedAreas::Format(record);
    EXPECT_EQ(text,
              "zq5310-update unfinished areas 2\n"
              "1 *\n"
              "2 az.09_-AZ%09\n"
              "3 ZQ-5310%20VR000001%20A\n"
              "4 ZQ-5310%20%25%0A%FFA\n"
              "1 ZQ-5310%20VR000002%20A done\n");
    Record back;
    ASSERT_TRUE(clsUnfinishedAreas::Parse(text, back));
    EXPECT_EQ(back, record);
    ASSERT_TRUE(clsUnfinishedAreas::Parse("zq5310-update unfinished areas 1\n", back));
    EXPECT_EQ(back, Record{});
    // The first format's records, left by an older program, still count.
    ASSERT_TRUE(clsUnfinishedAreas::Parse("zq5310-update unfinished areas 1\n3 *\n", back));
    EXPECT_EQ(back, (Record{{{3, ""}}, {}}));
    // A completion means nothing without an unknown radio's entry for its area.
    ASSERT_TRUE(
        clsUnfinishedAreas::Parse("zq5310-update unfinished areas 2\n3 A\n3 B done\n", back));
    EXPECT_EQ(back, (Record{{{3, "A"}}, {}}));
}

TEST(UnfinishedRecord, ParseRefusesAnythingElse) {
    const std::string header = "zq5310-update unfinished areas 1\n";
    const char* bodies[] = {
        "3 A",  // cut off before its line end
        "0 A\n",    "6 A\n",      "3A\n",   "3 \n",    "3  A\n",
        "\n",       "3 A B\n",    "3 %4\n", "3 %zz\n", "3 %41\n",  // an escape of a plain letter
        "3 %0a\n",                                                 // lower-case hex
        "3 A+12\n",                // a bare byte that needs escaping
        "33 A\n",   "3 A done\n",  // a completion in the first format
    };
    Record entries;
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(clsUnfinishedAreas::Parse(header + body, entries));
    }
    for (const char* whole :
         {"", "zq5310-update unfinished areas 3\n", "ZQ5310\n3 A\n",
          "zq5310-update unfinished areas 1", "zq5310-update unfinished areas 2\n3 A done x\n",
          "zq5310-update unfinished areas 2\n3 A Done\n",
          "zq5310-update unfinished areas 2\n3  done\n"}) {  // a completion of no radio
        SCOPED_TRACE(whole);
        EXPECT_FALSE(clsUnfinishedAreas::Parse(whole, entries));
    }
}

// A radio is matched by its device text; an unknown radio on either side
// matches any.
// Several radios updated by one process each have a sequence, and so a record
// object, over the same file.
TEST(UnfinishedRecord, RecordsOfSeveralRadiosInOneProcessKeepEachOthersEntries) {
    TempFolder folder;
    Warnings warnings;
    WatchedSaves saves;
    clsUnfinishedAreas first(saves.Access());
    clsUnfinishedAreas second(saves.Access());
    first.Open(folder.path, warnings.Sink());
    second.Open(folder.path, warnings.Sink());
    ASSERT_FALSE(Marked(first, kRadioA, 3).Failed());
    ASSERT_FALSE(Marked(second, kRadioB, 1).Failed());
    second.Clear(kRadioB, 1);
    ASSERT_FALSE(Marked(first, kRadioA, 4).Failed());
    saves.Settle();
    clsUnfinishedAreas later;
    later.Open(folder.path, warnings.Sink());
    EXPECT_TRUE(later.Names(kRadioA, 3));
    EXPECT_TRUE(later.Names(kRadioA, 4));
    EXPECT_FALSE(later.Names(kRadioB, 1));
    first.Clear(kRadioA, 3);
    ASSERT_FALSE(Marked(second, kRadioB, 2).Failed());
    saves.Settle();
    later.Open(folder.path, warnings.Sink());
    EXPECT_FALSE(later.Names(kRadioA, 3));
    EXPECT_TRUE(later.Names(kRadioA, 4));
    EXPECT_TRUE(later.Names(kRadioB, 2));
    EXPECT_TRUE(warnings.seen.empty());
}

TEST(UnfinishedRecord, AnotherRadiosRecordIsKeptButNotApplied) {
    TempFolder folder;
    Warnings warnings;
    WatchedSaves saves;
    {
        clsUnfinishedAreas record;
        record.Open(folder.path, warnings.Sink());
        ASSERT_FALSE(Marked(record, kRadioA, 3).Failed());
    }
    clsUnfinishedAreas record(saves.Access());
    record.Open(folder.path, warnings.Sink());
    EXPECT_TRUE(record.Names(kRadioA, 3));
    EXPECT_FALSE(record.Names(kRadioA, 2));
    EXPECT_FALSE(record.Names(kRadioB, 3));
    EXPECT_TRUE(record.Names("", 3));
    record.Clear(kRadioB, 3);
    record.Clear("", 3);
    EXPECT_TRUE(record.Names(kRadioA, 3));
    record.Clear(kRadioA, 3);
    saves.Settle();
    EXPECT_EQ(FileOf(folder.path), std::string(clsUnfinishedAreas::kHeader) + "\n");
    EXPECT_TRUE(warnings.seen.empty());
}

// An unknown radio left area 5 half-written: it may be any radio, so the
// entry protects each radio until that radio completes the area, in this
// object and in every later one, and a new unknown radio's entry protects
// them all again.
TEST(UnfinishedRecord, AnUnknownRadiosEntryProtectsEachRadioUntilItCompletes) {
    TempFolder folder;
    Warnings warnings;
    WatchedSaves saves;
    clsUnfinishedAreas record(saves.Access());
    record.Open(folder.path, warnings.Sink());
    ASSERT_FALSE(Marked(record, "", 5).Failed());
    record.Clear(kRadioB, 5);
    const auto names = [&](const std::string& radio) {
        saves.Settle();
        clsUnfinishedAreas later;
        later.Open(folder.path, warnings.Sink());
        EXPECT_EQ(later.Names(radio, 5), record.Names(radio, 5)) << radio;
        return later.Names(radio, 5);
    };
    EXPECT_FALSE(names(kRadioB));
    EXPECT_TRUE(names(kRadioA));
    EXPECT_TRUE(names(""));
    record.Clear("", 5);  // an unknown radio completed: it may not be the one that stopped
    EXPECT_TRUE(names(kRadioA));
    EXPECT_FALSE(names(""));
    ASSERT_FALSE(Marked(record, "", 5).Failed());
    EXPECT_TRUE(names(kRadioB));
    EXPECT_TRUE(warnings.seen.empty());
}

// Whatever the damage, every area of every radio counts as unfinished.
TEST(UnfinishedRecord, ARecordThatCannotBeReadNamesEveryArea) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> damage;
    };
    const Case cases[] = {
        {"foreign text", [](const std::string& f) { WriteFile(f, "hello\n"); }},
        {"binary", [](const std::string& f) { WriteFile(f, std::string("\0\1\2", 3)); }},
        {"a folder",
         [](const std::string& f) {
             fs::create_directory(f + "/" + clsUnfinishedAreas::kFileName);
         }},
        {"a link",
         [](const std::string& f) {
             WriteFile(f, std::string(clsUnfinishedAreas::kHeader) + "\n");
             fs::rename(f + "/" + clsUnfinishedAreas::kFileName, f + "/real");
             fs::create_symlink(f + "/real", f + "/" + clsUnfinishedAreas::kFileName);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        c.damage(folder.path);
        Warnings warnings;
        clsUnfinishedAreas record;
        record.Open(folder.path, warnings.Sink());
        ASSERT_EQ(warnings.seen.size(), 1u);
        EXPECT_NE(warnings.seen[0].find("every area"), std::string::npos) << warnings.seen[0];
        for (int area = 1; area <= 5; ++area) EXPECT_TRUE(record.Names(kRadioB, area)) << area;
    }
}

// A mark that is not on the disk cannot protect the area: it is refused with
// the reason, for the sequence to leave the area closed.
TEST(UnfinishedRecord, AMarkThatCannotBeSavedIsRefusedWithItsReason) {
    TempFolder folder;
    std::ofstream(folder.path + "/file") << "x";
    Warnings warnings;
    clsUnfinishedAreas record;
    record.Open(folder.path + "/file/state", warnings.Sink());
    EXPECT_TRUE(warnings.seen.empty());  // no record there: nothing was left unfinished
    const std::string reason = RecordProblemWords(Marked(record, kRadioA, 2));
    EXPECT_NE(reason.find(folder.path + "/file/state"), std::string::npos) << reason;
    EXPECT_TRUE(record.Names(kRadioA, 2));  // still written again if it was opened after all
    EXPECT_TRUE(warnings.seen.empty());
    clsUnfinishedAreas memoryOnly;
    EXPECT_FALSE(Marked(memoryOnly, kRadioA, 2).Failed());
}

// A clear that cannot be saved leaves the entry in the file, which is the
// safe side: the area is written again. The user is told so, once.
TEST(UnfinishedRecord, AClearThatCannotBeSavedIsToldOnceAndKeepsTheEntry) {
    TempFolder folder;
    Warnings warnings;
    clsUnfinishedAreas record;
    record.Open(folder.path, warnings.Sink());
    ASSERT_FALSE(Marked(record, kRadioA, 3).Failed());
    ASSERT_FALSE(Marked(record, kRadioA, 4).Failed());
    BlockChanges(folder.path);
    record.Clear(kRadioA, 3);
    record.Clear(kRadioA, 4);
    // Told where the sequence looks next: the next area's mark.
    EXPECT_TRUE(Marked(record, kRadioA, 5).Failed());
    ASSERT_EQ(warnings.seen.size(), 1u);
    EXPECT_NE(warnings.seen[0].find("cannot save the record"), std::string::npos)
        << warnings.seen[0];
    EXPECT_NE(warnings.seen[0].find("written again"), std::string::npos) << warnings.seen[0];
    clsUnfinishedAreas later;
    later.Open(folder.path, nullptr);
    EXPECT_TRUE(later.Names(kRadioA, 3));
    EXPECT_TRUE(later.Names(kRadioA, 4));
}

// Every change runs on the record's saver: the stepping thread never waits
// on the disk, and the disk holds what the saver said it holds.
TEST(UnfinishedRecord, ChangesNeverWaitOnTheDisk) {
    TempFolder folder;
    Warnings warnings;
    WatchedSaves saves;
    clsUnfinishedAreas record(saves.Access());
    record.Open(folder.path, warnings.Sink());
    const auto onDisk = [&](int area) {
        clsUnfinishedAreas nextRun;
        nextRun.Open(folder.path, nullptr);
        return nextRun.Names(kRadioA, area);
    };
    ASSERT_FALSE(Marked(record, kRadioA, 4).Failed());
    EXPECT_TRUE(onDisk(4)) << "the mark said saved before the disk held it";
    saves.Close();
    record.Clear(kRadioA, 4);  // returns with its save held
    EXPECT_FALSE(record.Names(kRadioA, 4));
    EXPECT_TRUE(onDisk(4)) << "the stepping thread wrote the file";
    record.BeginMark(kRadioA, 5);
    EXPECT_FALSE(record.MarkResult().has_value()) << "a mark held by the folder is not done";
    saves.Open();
    saves.Settle();
    EXPECT_FALSE(onDisk(4));
    EXPECT_TRUE(onDisk(5));
    EXPECT_TRUE(warnings.seen.empty());
}

// A record opened again (the next radio, the next run) first waits for the
// changes asked for before, and tells what became of them where they were
// asked for.
TEST(UnfinishedRecord, AReopenFinishesThePendingChangesAndTellsTheirTrouble) {
    TempFolder folder;
    Warnings before;
    Warnings after;
    clsUnfinishedAreas record;
    record.Open(folder.path, before.Sink());
    ASSERT_FALSE(Marked(record, kRadioA, 3).Failed());
    BlockChanges(folder.path);
    record.Clear(kRadioA, 3);
    record.Open(folder.path, after.Sink());
    ASSERT_EQ(before.seen.size(), 1u);
    EXPECT_NE(before.seen[0].find("cannot save the record"), std::string::npos) << before.seen[0];
    EXPECT_TRUE(after.seen.empty());
    EXPECT_TRUE(record.Names(kRadioA, 3)) << "the clear never reached the file";
}

// The program's end goes through the record's destruction: a clear asked for
// just before is on the disk when it is gone.
TEST(UnfinishedRecord, ARecordThatGoesAwaySavesWhatItWasAskedFirst) {
    TempFolder folder;
    {
        clsUnfinishedAreas record;
        record.Open(folder.path, nullptr);
        ASSERT_FALSE(Marked(record, kRadioA, 3).Failed());
        record.Clear(kRadioA, 3);
    }
    EXPECT_EQ(FileOf(folder.path), std::string(clsUnfinishedAreas::kHeader) + "\n");
}

// Opened without a folder, the record is the user's, kept in each place a
// session of the user may look (XDG_STATE_HOME's and HOME's); a completion
// read from one place counts only where the other does not contradict it.
TEST(UnfinishedRecord, TheUsersRecordIsEveryPlaceASessionLooks) {
    TempFolder top;
    const std::string session = top.path + "/xdg";
    const std::string home = top.path + "/home";
    const std::string sessionFolder = session + "/zq5310-update";
    const std::string homeFolder = home + "/.local/state/zq5310-update";
    ScopedEnvironment environment;
    environment.Set("XDG_STATE_HOME", session);
    environment.Set("HOME", home);
    environment.Unset("SUDO_UID");
    environment.Unset("PKEXEC_UID");
    Warnings warnings;
    clsUnfinishedAreas record;
    record.Open("", warnings.Sink());
    ASSERT_FALSE(Marked(record, kRadioA, 2).Failed());
    for (const std::string& place : {sessionFolder, homeFolder}) {
        SCOPED_TRACE(place);
        Record read;
        ASSERT_TRUE(clsUnfinishedAreas::Parse(FileOf(place), read)) << FileOf(place);
        EXPECT_EQ(read.unfinished, (Entries{{2, kRadioA}}));
    }

    const std::string unknown5 = std::string(clsUnfinishedAreas::kHeader) + "\n5 *\n";
    const std::string doneB = unknown5 + "5 ZQ-5310%20VR000002%20A done\n";
    const std::string header = std::string(clsUnfinishedAreas::kHeader) + "\n";
    const struct {
        const char* name;
        std::string sessionText;
        std::string homeText;
        bool namesB;
    } cases[] = {
        {"completed in both", doneB, doneB, false},
        {"completed in one, not in the other", doneB, unknown5, true},
        {"the other the same, reversed", unknown5, doneB, true},
        {"completed where the other has no entry", doneB, header, false},
        {"neither completed", unknown5, unknown5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(sessionFolder, c.sessionText);
        WriteFile(homeFolder, c.homeText);
        record.Open("", warnings.Sink());
        EXPECT_EQ(record.Names(kRadioB, 5), c.namesB);
        EXPECT_TRUE(record.Names(kRadioA, 5));
    }
    EXPECT_TRUE(warnings.seen.empty());

    // Opened on a folder of its own, the record leaves the user's alone.
    TempFolder own;
    record.Open(own.path, warnings.Sink());
    ASSERT_FALSE(Marked(record, kRadioA, 1).Failed());
    EXPECT_EQ(FileOf(sessionFolder).find("1 "), std::string::npos) << FileOf(sessionFolder);
}

// With a record that cannot be read, every radio goes by "every area", and
// one radio's change must not drop another's entry: the file is read again,
// whole or not, at every change.
TEST(UnfinishedRecord, AnUnreadableRecordKeepsEveryRadiosEntries) {
    TempFolder folder;
    WriteFile(folder.path, "not a record\n");
    Warnings warnings;
    WatchedSaves saves;
    clsUnfinishedAreas radioA(saves.Access());
    clsUnfinishedAreas radioB(saves.Access());
    radioA.Open(folder.path, warnings.Sink());
    radioB.Open(folder.path, warnings.Sink());
    ASSERT_FALSE(Marked(radioA, kRadioA, 1).Failed());
    ASSERT_FALSE(Marked(radioB, kRadioB, 1).Failed());
    radioB.Clear(kRadioB, 1);
    ASSERT_FALSE(Marked(radioB, kRadioB, 2).Failed());
    radioB.Clear(kRadioB, 2);
    saves.Settle();
    clsUnfinishedAreas later;
    later.Open(folder.path, warnings.Sink());
    EXPECT_TRUE(later.Names(kRadioA, 1));
    EXPECT_FALSE(later.Names(kRadioB, 1));
    EXPECT_FALSE(later.Names(kRadioB, 2));
    // Areas that no radio finished since are still unfinished for every radio.
    for (int area = 3; area <= 5; ++area) EXPECT_TRUE(later.Names(kRadioB, area)) << area;
    // Radio C never completed anything: every area is still its to rewrite.
    for (int area = 1; area <= 5; ++area) EXPECT_TRUE(later.Names("ZQ-5310 C", area)) << area;
    EXPECT_EQ(warnings.seen.size(), 2u);  // told at each Open of the damaged file
}

// A record of a newer program is not understood: it protects each radio as
// a damaged one does, until that radio completes, not until the first
// completion of any radio rewrites the file.
TEST(UnfinishedRecord, ANewerRecordProtectsEachRadioUntilItCompletes) {
    TempFolder folder;
    WriteFile(folder.path, "zq5310-update unfinished areas 9\nsomething new\n");
    WatchedSaves saves;
    clsUnfinishedAreas radioB(saves.Access());
    radioB.Open(folder.path, nullptr);
    for (int area = 1; area <= 5; ++area) {
        ASSERT_FALSE(Marked(radioB, kRadioB, area).Failed());
        radioB.Clear(kRadioB, area);
    }
    saves.Settle();
    clsUnfinishedAreas later;
    later.Open(folder.path, nullptr);
    for (int area = 1; area <= 5; ++area) {
        EXPECT_FALSE(later.Names(kRadioB, area)) << area;
        EXPECT_TRUE(later.Names(kRadioA, area)) << area;
    }
}

// Processes that change the record at once each keep their own entries.
TEST(UnfinishedRecord, ConcurrentProcessesNeverLoseEachOthersEntries) {
    TempFolder folder;
    constexpr int kProcesses = 6;
    constexpr int kRounds = 30;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            clsUnfinishedAreas record;
            record.Open(folder.path, nullptr);
            const std::string radio = "radio " + std::to_string(p);
            bool ok = true;
            for (int round = 0; round < kRounds; ++round) {
                ok = ok && !Marked(record, radio, 1 + round % 4).Failed();
                record.Clear(radio, 1 + round % 4);
            }
            // Marked after every clear of this saver: they are all done.
            ok = ok && !Marked(record, radio, 5).Failed();
            _exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Entries expected;
    for (int p = 0; p < kProcesses; ++p) expected.insert({5, "radio " + std::to_string(p)});
    Record read;
    ASSERT_TRUE(clsUnfinishedAreas::Parse(FileOf(folder.path), read)) << FileOf(folder.path);
    EXPECT_EQ(read.unfinished, expected);
}

class SeqRecordTest : public SeqTest {
  protected:
    void NewSequence(const std::string& identity, const TickClock& recordTime = SystemTickClock()) {
        seq = std::make_unique<clsMainSeq>(clock, &link, saves.Access(recordTime));
        seq->SetRadioIdentity(identity);
        seq->KeepUnfinishedRecord(folder.path, warnings.Sink());
        link.sent.clear();
        ToIdle();
    }
    void Write(const Entries& entries) {
        WriteFile(folder.path, clsUnfinishedAreas::Format({entries, {}}));
    }

    TempFolder folder;
    Warnings warnings;
    WatchedSaves saves;
};

struct RecordPlanCase {
    const char* name;
    std::array<const char*, 5> radio;
    Entries record;
    int code;
    const char* written;  // areas the time counts; null: not looked at
};

const RecordPlanCase kRecordPlans[] = {
    {"unfinished sub CPU", {kSame1, kSame2, kSame3, kSame4, kSame5}, {{3, kRadioA}}, 22, "3"},
    {"unknown radio's record", {kSame1, kSame2, kSame3, kSame4, kSame5}, {{4, ""}}, 22, "4"},
    {"another radio's record", {kSame1, kSame2, kSame3, kSame4, kSame5}, {{3, kRadioB}}, 25, ""},
    {"downgrade stays a downgrade",
     {kSame1, kSame2, kSame3, kNew4, kSame5},
     {{3, kRadioA}},
     23,
     "34"},
    {"older area and unfinished one",
     {kSame1, kSame2, kSame3, kSame4, kOld5},
     {{1, kRadioA}},
     22,
     "15"},
    {"refused radio stays refused",
     {"1.30-J01", kSame2, kSame3, kSame4, kSame5},
     {{3, kRadioA}},
     16,
     nullptr},
};

TEST_F(SeqRecordTest, AnUnfinishedAreaIsPlannedWhateverItsText) {
    for (const RecordPlanCase& c : kRecordPlans) {
        SCOPED_TRACE(c.name);
        Write(c.record);
        NewSequence(kRadioA);
        AnswerPollsWith(IdentBlock(c.radio[0], c.radio[1], c.radio[2], c.radio[3], c.radio[4]));
        seq->Start();
        EXPECT_EQ(StepUntilCode(), c.code);
        if (c.written != nullptr) {
            EXPECT_EQ(seq->TotalWriteSeconds(), EstimatedSeconds(c.written));
        }
        // Named as unfinished only where the versions alone would write nothing.
        for (int area = 1; area <= 5; ++area) {
            const bool equal = std::string(c.radio[static_cast<size_t>(area - 1)]) ==
                               std::array{kSame1, kSame2, kSame3, kSame4, kSame5}[area - 1];
            const bool recorded = std::any_of(c.record.begin(), c.record.end(), [&](const auto& e) {
                return e.first == area && (e.second == kRadioA || e.second.empty());
            });
            EXPECT_EQ(seq->Verdict().unfinished[static_cast<size_t>(area - 1)],
                      equal && recorded && c.code != kFailRefused)
                << area;
        }
    }
    EXPECT_TRUE(warnings.seen.empty());
}

// The radio took the version text's block, then refused a later one: the
// next run, in a new sequence, must write the area again.
TEST_F(SeqRecordTest, AnAreaThatFailedIsWrittenAgainByTheNextRun) {
    NewSequence(kRadioA);
    {
        ScriptedRadio radio(*seq, link, {kSame1, kSame2, kOld3, kSame4, kSame5});
        radio.refuseWrite = 3;
        EXPECT_EQ(RunCodes(), (std::vector<int>{22, 19, kFailBlockWrite}));
        EXPECT_TRUE(seq->UnfinishedRecord().Names(kRadioA, 3));
    }
    EXPECT_NE(FileOf(folder.path).find("3 ZQ-5310%20VR000001%20A\n"), std::string::npos);

    NewSequence(kRadioA);
    ScriptedRadio radio(*seq, link, {kSame1, kSame2, kSame3, kSame4, kSame5});
    EXPECT_EQ(RunCodes(), (std::vector<int>{22, 19, 25}));
    EXPECT_EQ(radio.areasEnded, std::vector<int>{3});
    saves.Settle();
    EXPECT_EQ(FileOf(folder.path), std::string(clsUnfinishedAreas::kHeader) + "\n");
    EXPECT_TRUE(warnings.seen.empty());
}

// Each area is recorded on the disk before its select byte reaches the radio,
// and until its end frame, and no longer: what the disk says is read as the
// byte arrives and as the area ends, in a record object of its own as the
// next run would.
TEST_F(SeqRecordTest, TheRecordSpansTheSelectToTheEndFrame) {
    NewSequence(kRadioA);
    ScriptedRadio radio(*seq, link, {kSame1, kOld2, kOld3, kSame4, kOld5});
    const auto onDisk = [&](int area) {
        clsUnfinishedAreas nextRun;
        nextRun.Open(folder.path, nullptr);
        return nextRun.Names(kRadioA, area);
    };
    std::vector<std::pair<int, bool>> seen;  // area, named on the disk
    // The saver runs in order: the end frame's clear of one area is done
    // once the next area's mark is.
    int lastSelected = 0;
    radio.onSelect = [&](int area) {
        if (lastSelected != 0) seen.push_back({lastSelected, onDisk(lastSelected)});
        seen.push_back({area, onDisk(area)});
        lastSelected = area;
    };
    EXPECT_EQ(RunCodes().back(), kEventFinished);
    seq.reset();  // as the program ends, which lets the last clear reach the disk
    seen.push_back({lastSelected, onDisk(lastSelected)});
    const std::vector<std::pair<int, bool>> expected = {{2, true},  {2, false}, {3, true},
                                                        {3, false}, {5, true},  {5, false}};
    EXPECT_EQ(seen, expected);
}

// The select byte is never sent for an area whose entry is not on the disk:
// the run ends with the record's own code and says why.
TEST_F(SeqRecordTest, NoAreaIsOpenedWithoutItsEntryOnTheDisk) {
    std::ofstream(folder.path + "/file") << "x";
    seq = std::make_unique<clsMainSeq>(clock, &link);
    seq->SetRadioIdentity(kRadioA);
    seq->KeepUnfinishedRecord(folder.path + "/file/state", warnings.Sink());
    ToIdle();
    ScriptedRadio radio(*seq, link, {kSame1, kSame2, kOld3, kSame4, kSame5});
    EXPECT_EQ(RunCodes(), (std::vector<int>{22, kEventArea3Begins, kFailRecord}));
    EXPECT_EQ(radio.selectsSeen, 0);
    EXPECT_FALSE(seq->IsWriting());
    const std::string reason = RecordProblemWords(seq->RecordFailure());
    EXPECT_NE(reason.find(folder.path + "/file/state"), std::string::npos) << reason;
    // Stepped on, as a front end does while it shows the failure.
    for (int i = 0; i < 1000; ++i) {
        clock.Advance(1);
        ASSERT_EQ(Step(), 0);
    }
    EXPECT_EQ(seq->State(), kStIdle);
    EXPECT_EQ(radio.selectsSeen, 0);
    seq->Start();
    EXPECT_FALSE(seq->RecordFailure().Failed());
}

// The area is not opened while its entry's save hangs, and the run ends with
// the record's code once the bound has passed on the record's own clock, not
// a millisecond sooner and not never; the sequence then goes away without
// waiting for the stuck thread. While the save is out the set-up waits on
// nothing but time: it drains the line and looks at the save by turns.
TEST_F(SeqRecordTest, AHungFolderEndsTheRunAfterTheBoundWithNoAreaOpened) {
    ManualTickClock recordTime{5000};
    NewSequence(kRadioA, recordTime);
    saves.Close();
    ScriptedRadio radio(*seq, link, {kSame1, kSame2, kOld3, kSame4, kSame5});
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventUpdatePlan);
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventArea3Begins);
    ASSERT_TRUE(StepUntilState(kStSelectSetup));
    EXPECT_EQ(seq->NextDeadlineMs(), 0) << "the select's set-up has work at once";
    // The entry's save reaches the folder, and hangs there.
    for (int i = 0; i < 1000000 && saves.Held() == 0 && seq->State() == kStSelectSetup; ++i) {
        clock.Advance(1);
        ASSERT_EQ(Step(), 0);
    }
    ASSERT_EQ(saves.Held(), 1) << "the save that hung is the area's entry";
    ASSERT_EQ(seq->State(), kStSelectSetup);
    EXPECT_EQ(seq->InputWanted(), 0u);
    const int deadline = seq->NextDeadlineMs();
    EXPECT_TRUE(deadline >= 0 && deadline <= static_cast<int>(kDrainMs)) << deadline;
    // A look and a drain at least in these steps, and the bound not yet passed.
    recordTime.Advance(static_cast<uint32_t>(clsUnfinishedAreas::kSaveWaitMs) - 1);
    for (int i = 0; i < 4; ++i) {
        clock.Advance(1);
        ASSERT_EQ(Step(), 0);
    }
    recordTime.Advance(1);
    int code = 0;
    for (int i = 0; i < 2 && code == 0; ++i) {
        clock.Advance(1);
        code = Step();
    }
    EXPECT_EQ(code, kFailRecord) << "the next look after the bound ends the run";
    EXPECT_EQ(radio.selectsSeen, 0);
    EXPECT_FALSE(seq->IsWriting());
    EXPECT_NE(
        RecordProblemWords(seq->RecordFailure()).find(folder.path + " did not answer within 8 s"),
        std::string::npos)
        << RecordProblemWords(seq->RecordFailure());
    seq.reset();
}

// A change still stuck when the worker goes away, at the program's exit, is
// left to its thread after the wait the worker was given.
TEST(RecordWorker, AStuckJobDoesNotHoldItsOwnerUp) {
    WatchedSaves saves;
    saves.Close();
    auto worker = std::make_unique<RecordWorker>(std::chrono::milliseconds(0));
    worker->Post(1, saves.Gated([] { return RecordProblem{}; }));
    EXPECT_FALSE(worker->Settle(std::chrono::milliseconds(0)));
    worker.reset();
    SUCCEED() << "the destructor returned with the job still held";
}

TEST_F(SeqTest, EveryWrongEchoEndsTheRunWithItsStatesCode) {
    struct Case {
        int sendingState;
        int code;
    };
    const Case cases[] = {
        {kStIdentRead, kFailCommunication},
        {kStSelectArea, kFailSelect},
        {kStIdSend, kFailSelect},
        {kStSyncSend, kFailHandshake},
        {kStChallengeSend, kFailHandshake},
        {kStKindSend, kFailKindAnswer},
        {kStVersionSend, kFailVersionAnswer},
        {kStLoaderLength, kFailLoader},
        {kStLoaderData, kFailLoader},
        {kStSystemCompare, kFailBlockWrite},
        {kStSystemWrite, kFailBlockWrite},
        {kStApplicationWrite, kFailBlockWrite},
        {kStSumWrite, kFailBlockWrite},
        {kStEndFrame, kFailCommunication},
        {kStExitSend, kFailCommunication},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sendingState);
        seq = std::make_unique<clsMainSeq>(clock, &link);
        ToIdle();
        // Area 3 differs, and so does one block of its system range.
        const bool exitOnly = c.sendingState == kStExitSend;
        ScriptedRadio radio(*seq, link,
                            {kSame1, kSame2, exitOnly ? kSame3 : kOld3, kSame4, kSame5});
        radio.differingCompares.insert(AreaParamsOf(3).systemStart);
        radio.corruptEchoState = c.sendingState;
        const std::vector<int> codes = RunCodes();
        EXPECT_EQ(codes.back(), c.code);
        bool sent = false;
        for (const auto& [state, count] : radio.sendLog) sent = sent || state == c.sendingState;
        EXPECT_TRUE(sent);
        EXPECT_EQ(radio.exitBytes, exitOnly ? 1 : 0);
    }
}

// States 3 and 4 close a run; a Start() there, even before state 4's own
// step, must not carry the old plan into the next run.
TEST_F(SeqTest, StartAfterAFailureMakesANewPlan) {
    struct Case {
        const char* name;
        int silentState;
        int code;
        int stateAfter;
    };
    const Case cases[] = {
        {"in state 3", kStSelectArea, kFailSelect, kStStandby},
        {"in state 4 before its step", 0, kFailLoader, kStIdle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seq = std::make_unique<clsMainSeq>(clock, &link);
        ToIdle();
        ScriptedRadio radio(*seq, link, {kSame1, kOld2, kSame3, kSame4, kSame5});
        radio.silentState = c.silentState;
        radio.reportNewVersion = c.silentState != 0;
        seq->Start();
        ASSERT_EQ(StepUntilCode(), kEventUpdatePlan);
        seq->Start();
        int code = 0;
        while ((code = StepUntilCode()) == kEventArea2Begins) {
        }
        ASSERT_EQ(code, c.code);
        ASSERT_EQ(seq->State(), c.stateAfter);
        ASSERT_TRUE(seq->PlanDone());
        seq->Start();
        EXPECT_EQ(seq->CurrentArea(), 0);
        EXPECT_EQ(StepUntilCode(), kEventUpdatePlan);
    }
}

}  // namespace

namespace {

std::vector<std::string> CallsFrom(const std::vector<std::string>& calls, size_t from) {
    return std::vector<std::string>(calls.begin() + static_cast<long>(from), calls.end());
}

// A timed-out write leaves bytes in the driver that a stalled adapter will
// never take: the close must not wait for them. A healthy ending drains.
TEST_F(SeqTest, OnlyAClosingAfterAFailureDropsThePendingOutput) {
    ToIdle();
    {
        ScriptedRadio radio(*seq, link, {kSame1, kSame2, kOld3, kSame4, kSame5});
        EXPECT_EQ(RunCodes(), (std::vector<int>{22, 19, 25}));
        seq->SendExitByte();
        for (int i = 0; i < 3; ++i) Step();
        for (const std::string& call : link.calls) EXPECT_NE(call, "discard");
    }
    seq = std::make_unique<clsMainSeq>(clock, &link);
    ToIdle();
    ScriptedRadio radio(*seq, link, {kSame1, kSame2, kOld3, kSame4, kSame5});
    radio.silentState = kStApplicationWrite;
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventUpdatePlan);
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventArea3Begins);
    ASSERT_TRUE(StepUntilState(kStApplicationWrite));
    link.pending = 300;  // held by the driver
    ASSERT_EQ(StepUntilCode(), kFailBlockWrite);
    const size_t failedAt = link.calls.size();
    for (int i = 0; i < 3; ++i) Step();
    EXPECT_EQ(CallsFrom(link.calls, failedAt),
              (std::vector<std::string>{"discard", "dtr 0", "rts 0", "close"}));
    EXPECT_EQ(link.pending, 0u);
}

}  // namespace
