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

#include "sequence/clsUnfinishedAreas.h"
#include "tests/sequence/ScriptedRadio.h"
#include "tests/sequence/SeqFixture.h"
#include "tests/sequence/TempFolder.h"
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
        return [this](const std::string& text) { seen.push_back(text); };
    }
};

// A save held up by the folder, as on a dead network home, until the test
// lets it go; it then waits until the held save's thread let go of it.
class HeldSave {
  public:
    std::function<void()> Hook() {
        return [released = released, token = token, entered = entered] {
            ++*entered;
            released.wait();
        };
    }
    // How many saves reached the hold.
    int Entered() const { return *entered; }
    ~HeldSave() {
        release.set_value();
        const std::weak_ptr<int> watch = token;
        token.reset();
        while (!watch.expired()) std::this_thread::yield();
    }

  private:
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::shared_ptr<int> token = std::make_shared<int>();
    std::shared_ptr<std::atomic<int>> entered = std::make_shared<std::atomic<int>>(0);
};

// Whatever the record's own thread came to: the mark's result, polled as the
// sequence polls it.
platform::FolderResult MarkedOffThread(clsUnfinishedAreas& record, const std::string& radio,
                                       int area) {
    record.BeginMark(radio, area);
    std::optional<platform::FolderResult> result;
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
    clsUnfinishedAreas first;
    clsUnfinishedAreas second;
    first.Open(folder.path, warnings.Sink());
    second.Open(folder.path, warnings.Sink());
    first.Mark(kRadioA, 3);
    second.Mark(kRadioB, 1);
    second.Clear(kRadioB, 1);
    first.Mark(kRadioA, 4);
    clsUnfinishedAreas later;
    later.Open(folder.path, warnings.Sink());
    EXPECT_TRUE(later.Names(kRadioA, 3));
    EXPECT_TRUE(later.Names(kRadioA, 4));
    EXPECT_FALSE(later.Names(kRadioB, 1));
    first.Clear(kRadioA, 3);
    second.Mark(kRadioB, 2);
    later.Open(folder.path, warnings.Sink());
    EXPECT_FALSE(later.Names(kRadioA, 3));
    EXPECT_TRUE(later.Names(kRadioA, 4));
    EXPECT_TRUE(later.Names(kRadioB, 2));
    EXPECT_TRUE(warnings.seen.empty());
}

TEST(UnfinishedRecord, AnotherRadiosRecordIsKeptButNotApplied) {
    TempFolder folder;
    Warnings warnings;
    {
        clsUnfinishedAreas record;
        record.Open(folder.path, warnings.Sink());
        record.Mark(kRadioA, 3);
    }
    clsUnfinishedAreas record;
    record.Open(folder.path, warnings.Sink());
    EXPECT_TRUE(record.Names(kRadioA, 3));
    EXPECT_FALSE(record.Names(kRadioA, 2));
    EXPECT_FALSE(record.Names(kRadioB, 3));
    EXPECT_TRUE(record.Names("", 3));
    record.Clear(kRadioB, 3);
    record.Clear("", 3);
    EXPECT_TRUE(record.Names(kRadioA, 3));
    record.Clear(kRadioA, 3);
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
    clsUnfinishedAreas record;
    record.Open(folder.path, warnings.Sink());
    ASSERT_TRUE(record.Mark("", 5).ok);
    record.Clear(kRadioB, 5);
    const auto names = [&](const std::string& radio) {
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
    ASSERT_TRUE(record.Mark("", 5).ok);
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
    const platform::FolderResult result = record.Mark(kRadioA, 2);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.reason.find(folder.path + "/file/state"), std::string::npos) << result.reason;
    EXPECT_TRUE(record.Names(kRadioA, 2));  // still written again if it was opened after all
    EXPECT_TRUE(warnings.seen.empty());
    clsUnfinishedAreas memoryOnly;
    EXPECT_TRUE(memoryOnly.Mark(kRadioA, 2).ok);
}

// A clear that cannot be saved leaves the entry in the file, which is the
// safe side: the area is written again. The user is told so, once.
TEST(UnfinishedRecord, AClearThatCannotBeSavedIsToldOnceAndKeepsTheEntry) {
    TempFolder folder;
    Warnings warnings;
    clsUnfinishedAreas record;
    record.Open(folder.path, warnings.Sink());
    ASSERT_TRUE(record.Mark(kRadioA, 3).ok);
    ASSERT_TRUE(record.Mark(kRadioA, 4).ok);
    BlockChanges(folder.path);
    record.Clear(kRadioA, 3);
    record.Clear(kRadioA, 4);
    ASSERT_EQ(warnings.seen.size(), 1u);
    EXPECT_NE(warnings.seen[0].find("cannot save the record"), std::string::npos)
        << warnings.seen[0];
    EXPECT_NE(warnings.seen[0].find("written again"), std::string::npos) << warnings.seen[0];
    clsUnfinishedAreas later;
    later.Open(folder.path, nullptr);
    EXPECT_TRUE(later.Names(kRadioA, 3));
    EXPECT_TRUE(later.Names(kRadioA, 4));
}

// Before the sequence's first off-thread mark a clear is saved before it
// returns; from then on every change runs on the record's own thread, so
// that the stepping thread never waits on the disk.
TEST(UnfinishedRecord, ChangesAfterTheFirstBeginMarkNeverWaitOnTheDisk) {
    TempFolder folder;
    Warnings warnings;
    clsUnfinishedAreas record;
    record.Open(folder.path, warnings.Sink());
    const auto onDisk = [&](int area) {
        clsUnfinishedAreas nextRun;
        nextRun.Open(folder.path, nullptr);
        return nextRun.Names(kRadioA, area);
    };
    ASSERT_TRUE(record.Mark(kRadioA, 3).ok);
    {
        HeldSave held;
        record.SetSaveHook(held.Hook());
        record.Clear(kRadioA, 3);
        EXPECT_FALSE(onDisk(3)) << "saved at once";
        EXPECT_EQ(held.Entered(), 0);
        record.SetSaveHook(nullptr);
    }
    ASSERT_TRUE(MarkedOffThread(record, kRadioA, 4).ok);
    EXPECT_TRUE(onDisk(4));
    {
        HeldSave held;
        record.SetSaveHook(held.Hook());
        record.Clear(kRadioA, 4);  // returns with its save held
        EXPECT_FALSE(record.Names(kRadioA, 4));
        EXPECT_TRUE(onDisk(4)) << "the stepping thread wrote the file";
        record.SetSaveHook(nullptr);
    }
    record.Settle();
    EXPECT_FALSE(onDisk(4));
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
    ASSERT_TRUE(MarkedOffThread(record, kRadioA, 3).ok);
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
        ASSERT_TRUE(MarkedOffThread(record, kRadioA, 3).ok);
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
    ASSERT_TRUE(record.Mark(kRadioA, 2).ok);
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
    ASSERT_TRUE(record.Mark(kRadioA, 1).ok);
    EXPECT_EQ(FileOf(sessionFolder).find("1 "), std::string::npos) << FileOf(sessionFolder);
}

// With a record that cannot be read, every radio goes by "every area", and
// one radio's change must not drop another's entry: the file is read again,
// whole or not, at every change.
TEST(UnfinishedRecord, AnUnreadableRecordKeepsEveryRadiosEntries) {
    TempFolder folder;
    WriteFile(folder.path, "not a record\n");
    Warnings warnings;
    clsUnfinishedAreas radioA;
    clsUnfinishedAreas radioB;
    radioA.Open(folder.path, warnings.Sink());
    radioB.Open(folder.path, warnings.Sink());
    ASSERT_TRUE(radioA.Mark(kRadioA, 1).ok);
    ASSERT_TRUE(radioB.Mark(kRadioB, 1).ok);
    radioB.Clear(kRadioB, 1);
    ASSERT_TRUE(radioB.Mark(kRadioB, 2).ok);
    radioB.Clear(kRadioB, 2);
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
    clsUnfinishedAreas radioB;
    radioB.Open(folder.path, nullptr);
    for (int area = 1; area <= 5; ++area) {
        ASSERT_TRUE(radioB.Mark(kRadioB, area).ok);
        radioB.Clear(kRadioB, area);
    }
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
                ok = ok && record.Mark(radio, 1 + round % 4).ok;
                record.Clear(radio, 1 + round % 4);
            }
            ok = ok && record.Mark(radio, 5).ok;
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
    void NewSequence(const std::string& identity) {
        seq = std::make_unique<clsMainSeq>(clock, &link);
        seq->SetPauseHook([this](uint32_t ms) { clock.Advance(ms); });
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
    seq->SettleRecord();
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
    radio.onSelect = [&](int area) { seen.push_back({area, onDisk(area)}); };
    int lastState = seq->State();
    seq->Start();
    for (int i = 0; i < 2000000; ++i) {
        clock.Advance(1);
        const int code = seq->Step();
        if (code != 0) seq->ClearError();
        if (code == kEventUpdatePlan) seq->Start();
        if (code == kEventFinished || (code != 0 && code < kFirstEventCode)) break;
        if (seq->State() == kStResetWait && lastState != kStResetWait) {
            seq->SettleRecord();  // the end frame's clear is not waited for
            seen.push_back({seq->CurrentArea(), onDisk(seq->CurrentArea())});
        }
        lastState = seq->State();
    }
    const std::vector<std::pair<int, bool>> expected = {{2, true},  {2, false}, {3, true},
                                                        {3, false}, {5, true},  {5, false}};
    EXPECT_EQ(seen, expected);
}

// The select byte is never sent for an area whose entry is not on the disk:
// the run ends with the record's own code and says why.
TEST_F(SeqRecordTest, NoAreaIsOpenedWithoutItsEntryOnTheDisk) {
    std::ofstream(folder.path + "/file") << "x";
    seq = std::make_unique<clsMainSeq>(clock, &link);
    seq->SetPauseHook([this](uint32_t ms) { clock.Advance(ms); });
    seq->SetRadioIdentity(kRadioA);
    seq->KeepUnfinishedRecord(folder.path + "/file/state", warnings.Sink());
    ToIdle();
    ScriptedRadio radio(*seq, link, {kSame1, kSame2, kOld3, kSame4, kSame5});
    EXPECT_EQ(RunCodes(), (std::vector<int>{22, kEventArea3Begins, kFailRecord}));
    EXPECT_EQ(radio.selectsSeen, 0);
    EXPECT_FALSE(seq->IsWriting());
    EXPECT_NE(seq->RecordFailure().find(folder.path + "/file/state"), std::string::npos)
        << seq->RecordFailure();
    // Stepped on, as a front end does while it shows the failure.
    for (int i = 0; i < 1000; ++i) {
        clock.Advance(1);
        ASSERT_EQ(seq->Step(), 0);
    }
    EXPECT_EQ(seq->State(), kStIdle);
    EXPECT_EQ(radio.selectsSeen, 0);
    seq->Start();
    EXPECT_EQ(seq->RecordFailure(), "");
}

// The area is not opened while its entry's save hangs, and the run ends with
// the record's code once the bound has passed on the record's own clock, not
// a millisecond sooner and not never; the sequence then goes away without
// waiting for the stuck thread. While the save is out the loop looks again
// each millisecond, and only then.
TEST_F(SeqRecordTest, AHungFolderEndsTheRunAfterTheBoundWithNoAreaOpened) {
    HeldSave held;
    ManualTickClock recordTime{5000};
    NewSequence(kRadioA);
    seq->SetRecordSaveHook(held.Hook());
    seq->SetRecordClock(recordTime);
    ScriptedRadio radio(*seq, link, {kSame1, kSame2, kOld3, kSame4, kSame5});
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventUpdatePlan);
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventArea3Begins);
    ASSERT_TRUE(StepUntilState(kStSelectSetup));
    EXPECT_EQ(seq->NextDeadlineMs(), 0) << "the select's set-up has work at once";
    // The entry's save reaches the folder, and hangs there.
    for (int i = 0; i < 1000000 && held.Entered() == 0 && seq->State() == kStSelectSetup; ++i) {
        clock.Advance(1);
        ASSERT_EQ(seq->Step(), 0);
    }
    // The save's job has its own copy of the hook: the record's may go, and
    // an assertion that ends the test early then cannot leave the hold waiting.
    seq->SetRecordSaveHook(nullptr);
    ASSERT_EQ(held.Entered(), 1) << "the save that hung is the area's entry";
    ASSERT_EQ(seq->State(), kStSelectSetup);
    EXPECT_EQ(seq->NextDeadlineMs(), 1);
    EXPECT_EQ(seq->InputWanted(), 0u);
    recordTime.Advance(static_cast<uint32_t>(clsUnfinishedAreas::kSaveWaitMs) - 1);
    clock.Advance(1);
    EXPECT_EQ(seq->Step(), 0);
    recordTime.Advance(1);
    clock.Advance(1);
    EXPECT_EQ(seq->Step(), kFailRecord);
    EXPECT_EQ(radio.selectsSeen, 0);
    EXPECT_FALSE(seq->IsWriting());
    EXPECT_NE(seq->RecordFailure().find(folder.path + " did not answer within 8 s"),
              std::string::npos)
        << seq->RecordFailure();
    seq.reset();
}

// A change still stuck when the worker goes away, at the program's exit, is
// left to its thread after the wait the worker was given.
TEST(RecordWorker, AStuckJobDoesNotHoldItsOwnerUp) {
    HeldSave held;
    const auto hook = held.Hook();
    auto worker = std::make_unique<RecordWorker>(std::chrono::milliseconds(0));
    worker->Post(1, [hook] {
        hook();
        return platform::FolderResult{};
    });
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
        seq->SetPauseHook([this](uint32_t ms) { clock.Advance(ms); });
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
        seq->SetPauseHook([this](uint32_t ms) { clock.Advance(ms); });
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
        for (int i = 0; i < 3; ++i) seq->Step();
        for (const std::string& call : link.calls) EXPECT_NE(call, "discard");
    }
    seq = std::make_unique<clsMainSeq>(clock, &link);
    seq->SetPauseHook([this](uint32_t ms) { clock.Advance(ms); });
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
    for (int i = 0; i < 3; ++i) seq->Step();
    EXPECT_EQ(CallsFrom(link.calls, failedAt),
              (std::vector<std::string>{"discard", "dtr 0", "rts 0", "close"}));
    EXPECT_EQ(link.pending, 0u);
}

}  // namespace
