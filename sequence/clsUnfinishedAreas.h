#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/TickClock.h"
#include "platform/LockFile.h"
#include "platform/RecordFolders.h"
#include "platform/StateFolder.h"
#include "sequence/RecordProblem.h"
#include "sequence/RecordSaver.h"
#include "sequence/RecordWorker.h"

// What the record of unfinished areas works through: the clock that bounds
// its waits on the folder (real time, as its lock's wait is, whatever clock
// steps the sequence) and the saver its reads and changes run on.
struct RecordAccess {
    const TickClock* clock = &SystemTickClock();
    RecordSaverMaker saver = RecordWorker::Make;
};

// The areas whose writing began and did not end, per radio, kept in a small
// file of the user's state folder so that a later run, in this process or
// another, writes them again instead of trusting a version text that was
// written before the area was.
//
// A radio is named by its search device text; "" names an unknown radio (a
// port without device text). An entry for an unknown radio, like a record
// that could not be read, protects every radio until that radio has completed
// the area since: rewriting an area of another radio is safe, skipping a
// half-written one is not. A question about an unknown radio matches every
// entry of the area.
class clsUnfinishedAreas {
  public:
    using WarningSink = std::function<void(const RecordWarning&)>;

    static constexpr const char* kFileName = "unfinished-areas";
    static constexpr const char* kHeader = "zq5310-update unfinished areas 2";
    // Read, never written: its lines name areas only.
    static constexpr const char* kFirstHeader = "zq5310-update unfinished areas 1";
    // How long a save may take, the lock's own wait included, before the
    // folder counts as hung: the area is then not opened.
    static constexpr int kSaveWaitMs = platform::LockFile::kWaitMs + 3000;

    // Without Open() the record lives in memory only.
    explicit clsUnfinishedAreas(RecordAccess access = {});

    // Reads the record from `folder` ("" for every place the user's record
    // is kept, see platform::RecordFolders()); a record that cannot be read
    // or parsed is warned about and counts as naming every area of every
    // radio. A folder that has not answered within kSaveWaitMs of the
    // access's clock counts so too, and every save then fails at once with
    // that reason.
    void Open(const std::string& folder, WarningSink sink);

    bool Names(const std::string& radio, int area) const;
    // Adds the entry; the file is changed on the saver, and MarkResult()
    // tells when it holds the entry on the disk. A failure says why, and the
    // area must then not be opened.
    void BeginMark(const std::string& radio, int area);
    // What the last BeginMark() came to; nothing while its save is under way.
    // Also tells the warnings of clears done meanwhile.
    std::optional<RecordProblem> MarkResult();
    // Gives up on the save of the last BeginMark(), which took longer than
    // kSaveWaitMs: its thread is left to the hung folder, and the failure
    // says so. The entry may still reach the disk, which only costs a rewrite.
    RecordProblem AbandonMark();
    // Removes the entry from the file, on the saver; a failure is warned
    // about (at the next call of MarkResult() or Open()), and the area is
    // then written again by a later run.
    void Clear(const std::string& radio, int area);

    // (area, radio) pairs.
    using Entries = std::set<std::pair<int, std::string>>;
    // The areas begun and not completed, and, for an area an unknown radio
    // left unfinished, the radios that have completed it since.
    struct Record {
        Entries unfinished;
        Entries completedSince;
        bool operator==(const Record&) const = default;
    };
    // The file's text for a record, and back; false for a text that is not
    // such a record.
    static std::string Format(const Record& record);
    static bool Parse(const std::string& text, Record& record);

    // The folder-call program's side of the record's calls: the answer to a
    // request of the read or the change verb; nothing for a request that is
    // not one of them.
    static constexpr const char* kReadVerb = "record-read";
    static constexpr const char* kChangeVerb = "record-change";
    static std::optional<std::string> AnswerFolderCall(const std::vector<std::string>& request);

  private:
    // A change of the file, as data, so that another program can make it.
    struct RecordChange {
        enum class Kind { kAdd, kClear };
        Kind kind;
        std::string radio;
        int area;
    };
    static void Apply(const RecordChange& change, Record& record);
    struct ReadRecord {
        std::vector<platform::StateFolder> places;
        Record record;
        RecordProblem problem;  // why some place's record could not be read
    };
    static ReadRecord ReadFrom(const std::vector<platform::StateFolder>& places);
    static ReadRecord ReadInChild(const std::string& path);
    static RecordProblem ChangeInChild(const std::vector<platform::StateFolder>& places,
                                       const RecordChange& change);
    static std::optional<std::string> AnswerRead(const std::vector<std::string>& request);
    static std::optional<std::string> AnswerChange(const std::vector<std::string>& request);
    std::string FolderNames() const;
    // Applies `change` to the file's entries under its lock; a file that
    // cannot be read or parsed counts as naming every area of every radio.
    static platform::FolderResult Change(const std::vector<platform::StateFolder>& folders,
                                         const std::function<void(Record&)>& change);
    // Runs `change` of the file on the record's thread, which owns copies of
    // what it uses, for it may outlive this object on a hung folder.
    void Post(int tag, RecordChange change);
    void TakeWorkerResults();
    // Waits until every change asked for is on the disk, or has failed, or
    // kSaveWaitMs has passed.
    void Settle();
    void Warn(const RecordWarning& warning);

    RecordAccess access;

    // What this radio's run goes by: the record as opened, with this
    // object's own changes. Other radios' later changes live in the file.
    Record entries;
    std::vector<platform::StateFolder> folders;
    // Made at the first change; from then on every change of the file runs
    // there, in order.
    std::unique_ptr<RecordSaver> worker;
    std::optional<RecordProblem> markResult;
    // Why the folder counts as hung since the open; none while it answers.
    RecordProblem hung;
    WarningSink sink;
    std::optional<RecordWarning> lastWarning;
};
