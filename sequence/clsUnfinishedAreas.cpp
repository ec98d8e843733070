#include "sequence/clsUnfinishedAreas.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/Fields.h"
#include "platform/FolderCallProgram.h"

namespace {

constexpr int kFirstArea = 1;
constexpr int kLastArea = 5;
// Stands for a radio without device text, which would otherwise be no token.
const char kUnknownRadio[] = "*";
const char kCompletedMark[] = " done";

bool IsPlain(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A device text may hold blanks and any byte: each becomes one token.
std::string Escaped(const std::string& radio) {
    if (radio.empty()) return kUnknownRadio;
    static const char kHex[] = "0123456789ABCDEF";
    std::string token;
    for (char c : radio) {
        if (IsPlain(c)) {
            token.push_back(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            token += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
        }
    }
    return token;
}

bool Unescaped(const std::string& token, std::string& radio) {
    radio.clear();
    if (token == kUnknownRadio) return true;
    if (token.empty()) return false;
    for (size_t i = 0; i < token.size(); ++i) {
        if (IsPlain(token[i])) {
            radio.push_back(token[i]);
            continue;
        }
        if (token[i] != '%' || i + 2 >= token.size()) return false;
        const int high = HexValue(token[i + 1]);
        const int low = HexValue(token[i + 2]);
        if (high < 0 || low < 0) return false;
        const int byte = high * 16 + low;
        // The escape is kept for bytes that need it, so each text has one token.
        if (IsPlain(static_cast<char>(byte))) return false;
        radio.push_back(static_cast<char>(byte));
        i += 2;
    }
    return true;
}

// "N radio" names an unfinished area; "N radio done" a radio that completed
// area N since an unknown radio left it unfinished (second format only).
bool ParseLine(const std::string& line, bool completions, clsUnfinishedAreas::Record& record) {
    if (line.size() < 3 || line[1] != ' ') return false;
    if (line[0] < '0' + kFirstArea || line[0] > '0' + kLastArea) return false;
    const int area = line[0] - '0';
    std::string token = line.substr(2);
    bool completed = false;
    if (const size_t blank = token.find(' '); blank != std::string::npos) {
        if (!completions || token.compare(blank, std::string::npos, kCompletedMark) != 0)
            return false;
        token.resize(blank);
        completed = true;
    }
    std::string radio;
    if (!Unescaped(token, radio)) return false;
    (completed ? record.completedSince : record.unfinished).insert({area, radio});
    return true;
}

bool HasUnknownEntry(const clsUnfinishedAreas::Record& record, int area) {
    return record.unfinished.count({area, std::string()}) != 0;
}

// Completions matter only while an unknown radio's entry for the area stands.
void DropStaleCompletions(clsUnfinishedAreas::Record& record) {
    std::erase_if(record.completedSince,
                  [&](const auto& entry) { return !HasUnknownEntry(record, entry.first); });
}

void ForgetCompletions(clsUnfinishedAreas::Record& record, int area) {
    std::erase_if(record.completedSince, [&](const auto& entry) { return entry.first == area; });
}

// Two places' records as one: every entry of either, and a completion only
// where no unknown radio's entry of either stands without it.
void Merge(clsUnfinishedAreas::Record& into, const clsUnfinishedAreas::Record& from) {
    const auto standsIn = [](const clsUnfinishedAreas::Record& record, const auto& completion) {
        return !HasUnknownEntry(record, completion.first) ||
               record.completedSince.count(completion) != 0;
    };
    clsUnfinishedAreas::Entries kept;
    for (const auto& completion : into.completedSince)
        if (standsIn(from, completion)) kept.insert(completion);
    for (const auto& completion : from.completedSince)
        if (standsIn(into, completion)) kept.insert(completion);
    into.unfinished.insert(from.unfinished.begin(), from.unfinished.end());
    into.completedSince = std::move(kept);
    DropStaleCompletions(into);
}

// Whatever a lost record named, for whichever radio.
clsUnfinishedAreas::Record EveryArea() {
    clsUnfinishedAreas::Record record;
    for (int area = kFirstArea; area <= kLastArea; ++area)
        record.unfinished.insert({area, std::string()});
    return record;
}

void Add(clsUnfinishedAreas::Record& record, const std::string& radio, int area) {
    record.unfinished.insert({area, radio});
    // Any radio, one that completed the area included, may be the unknown one.
    if (radio.empty()) ForgetCompletions(record, area);
}

}  // namespace

std::string clsUnfinishedAreas::Format(const Record& record) {
    std::string text = std::string(kHeader) + "\n";
    for (const auto& [area, radio] : record.unfinished)
        text += std::to_string(area) + " " + Escaped(radio) + "\n";
    for (const auto& [area, radio] : record.completedSince)
        if (HasUnknownEntry(record, area))
            text += std::to_string(area) + " " + Escaped(radio) + kCompletedMark + "\n";
    return text;
}

bool clsUnfinishedAreas::Parse(const std::string& text, Record& record) {
    record = {};
    const size_t headerEnd = text.find('\n');
    if (headerEnd == std::string::npos) return false;
    const std::string header = text.substr(0, headerEnd);
    const bool completions = header == kHeader;
    if (!completions && header != kFirstHeader) return false;
    for (size_t start = headerEnd + 1; start < text.size();) {
        const size_t end = text.find('\n', start);
        // A last line without its line end is a cut-off file.
        if (end == std::string::npos) return false;
        if (!ParseLine(text.substr(start, end - start), completions, record)) return false;
        start = end + 1;
    }
    DropStaleCompletions(record);
    return true;
}

namespace {
enum WorkerJob { kMarkJob, kClearJob, kReadJob };
// The read's answer: the problem's kind, path and reason, and the record.
constexpr size_t kReadFields = 4;
}  // namespace

clsUnfinishedAreas::clsUnfinishedAreas(RecordAccess recordAccess)
    : access(std::move(recordAccess)) {}

void clsUnfinishedAreas::Open(const std::string& path, WarningSink warningSink) {
    Settle();
    worker.reset();
    markResult.reset();
    hung = {};
    sink = std::move(warningSink);
    folders.clear();
    entries = {};
    // Found and read on the record's own thread, within the bound of a save:
    // a folder that does not answer (a hung network home, a calling user's
    // home behind sudo) must not stop the start.
    auto read = std::make_shared<ReadRecord>();
    worker = access.saver(std::chrono::milliseconds(kSaveWaitMs));
    worker->Post(kReadJob, [path, read] {
        *read = ReadInChild(path);
        return RecordProblem{};
    });
    RecordProblem problem;
    if (worker->Settle(*access.clock, kSaveWaitMs)) {
        folders = read->places;
        entries = read->record;
        problem = read->problem;
    } else {
        // The read may still end, into what its thread owns.
        worker->Abandon();
        hung = RecordProblem::Of(RecordProblem::Kind::kNoAnswer,
                                 path.empty() ? platform::StateFolder::DefaultPath() : path,
                                 kSaveWaitMs / 1000);
        problem = hung;
    }
    worker.reset();
    if (!problem.Failed()) return;
    Warn({RecordWarning::Kind::kCannotRead, problem});
    Merge(entries, EveryArea());
}

clsUnfinishedAreas::ReadRecord clsUnfinishedAreas::ReadFrom(
    const std::vector<platform::StateFolder>& places) {
    ReadRecord out;
    for (const platform::StateFolder& folder : places) {
        const platform::FileText file = folder.Read(kFileName);
        Record read;
        if (file.status == platform::FileText::Status::kUnreadable)
            out.problem = RecordProblem::OfFolder(file.reason);
        else if (file.status == platform::FileText::Status::kRead && !Parse(file.text, read))
            out.problem = RecordProblem::Of(RecordProblem::Kind::kNotARecord,
                                            folder.Path() + "/" + kFileName);
        Merge(out.record, read);
    }
    return out;
}

namespace {

// Folders come from the program that asks, checked all the same: absolute
// paths that a text cannot cut short.
bool IsFolderPath(const std::string& path, bool orNone) {
    if (path.empty()) return orNone;
    return path[0] == '/' && path.find('\0') == std::string::npos;
}

void PutPlace(std::vector<std::string>& fields, const std::string& path,
              const platform::FolderOwner& owner) {
    fields.push_back(path);
    fields.push_back(std::to_string(owner.uid));
    fields.push_back(std::to_string(owner.gid));
}

// Places as PutPlace() left them, from `first` on. A place without a path
// (no state folder could be told) stays one, so that its saves fail with
// their reason.
std::optional<std::vector<platform::StateFolder>> TakePlaces(const std::vector<std::string>& fields,
                                                             size_t first) {
    if (first > fields.size() || (fields.size() - first) % 3 != 0) return std::nullopt;
    std::vector<platform::StateFolder> places;
    for (size_t i = first; i < fields.size(); i += 3) {
        const auto uid = platform::NumberField(fields[i + 1]);
        const auto gid = platform::NumberField(fields[i + 2]);
        if (!IsFolderPath(fields[i], true) || !uid || !gid) return std::nullopt;
        places.emplace_back(fields[i], platform::FolderOwner{*uid, *gid});
    }
    return places;
}

constexpr char kAddKind[] = "add";
constexpr char kClearKind[] = "clear";

}  // namespace

// The places are found and read by the folder-call program, which alone
// waits on a hung folder. What it needs of this program's environment and
// user database comes with the request, since it has neither: the folder (""
// for every place of the user's record), the session's state folder, $HOME,
// and the invoking user's home and ids. What it found comes back as fields:
// the problem's kind, path and reason, the record's text, then each place's
// path, user and group.
clsUnfinishedAreas::ReadRecord clsUnfinishedAreas::ReadInChild(const std::string& path) {
    platform::RecordFolderSources sources;
    if (path.empty()) sources = platform::RecordFolderSourcesOfThisRun();
    std::vector<std::string> request{kReadVerb, path, sources.session, sources.home};
    PutPlace(request, sources.invoking.home, sources.invoking.owner);
    const std::optional<std::string> answer = platform::CallFolderProgram(request);
    ReadRecord read;
    const auto fields = answer ? platform::TakeFields(*answer) : std::nullopt;
    const bool whole = fields && fields->size() >= kReadFields;
    const auto places = whole ? TakePlaces(*fields, kReadFields) : std::nullopt;
    const auto kind = whole ? platform::NumberField((*fields)[0]) : std::nullopt;
    if (!places || !kind || *kind > static_cast<uint32_t>(RecordProblem::Kind::kNoProcessToSave) ||
        !Parse((*fields)[3], read.record)) {
        read.problem = RecordProblem::Of(RecordProblem::Kind::kNoProcessToRead);
        read.record = EveryArea();
        // Kept as the place to save to, so that no area is opened until a
        // save there has worked: without its folder-call program none does.
        read.places.emplace_back(path.empty() ? sources.session : path);
        return read;
    }
    read.problem = {static_cast<RecordProblem::Kind>(*kind), (*fields)[1], (*fields)[2], 0};
    read.places = *places;
    return read;
}

std::optional<std::string> clsUnfinishedAreas::AnswerRead(const std::vector<std::string>& request) {
    if (request.size() != 7 || !IsFolderPath(request[1], true) || !IsFolderPath(request[2], true) ||
        !IsFolderPath(request[3], true) || !IsFolderPath(request[4], true))
        return std::nullopt;
    const auto uid = platform::NumberField(request[5]);
    const auto gid = platform::NumberField(request[6]);
    if (!uid || !gid) return std::nullopt;
    std::vector<platform::StateFolder> places;
    std::vector<platform::FolderOwner> owners;
    if (request[1].empty()) {
        const platform::RecordFolderSources sources{
            request[2], request[3], {request[4], {*uid, *gid}}};
        for (const platform::RecordFolder& place : platform::RecordFolders(sources)) {
            places.emplace_back(place.path, place.owner);
            owners.push_back(place.owner);
        }
    } else {
        places.emplace_back(request[1]);
        owners.push_back(platform::FolderOwner::Self());
    }
    const ReadRecord read = ReadFrom(places);
    std::vector<std::string> answer{std::to_string(static_cast<int>(read.problem.kind)),
                                    read.problem.path, read.problem.reason, Format(read.record)};
    for (size_t i = 0; i < places.size(); ++i) PutPlace(answer, places[i].Path(), owners[i]);
    return platform::JoinFields(answer);
}

RecordProblem clsUnfinishedAreas::ChangeInChild(const std::vector<platform::StateFolder>& places,
                                                const RecordChange& change) {
    std::vector<std::string> request{
        kChangeVerb, change.kind == RecordChange::Kind::kAdd ? kAddKind : kClearKind, change.radio,
        std::to_string(change.area)};
    for (const platform::StateFolder& place : places)
        PutPlace(request, place.Path(), place.Owner());
    const std::optional<std::string> answer = platform::CallFolderProgram(request);
    const auto fields = answer ? platform::TakeFields(*answer) : std::nullopt;
    if (!fields || fields->size() != 2)
        return RecordProblem::Of(RecordProblem::Kind::kNoProcessToSave);
    if ((*fields)[0] == "1") return {};
    return RecordProblem::OfFolder((*fields)[1]);
}

std::optional<std::string> clsUnfinishedAreas::AnswerChange(
    const std::vector<std::string>& request) {
    if (request.size() < 4) return std::nullopt;
    const auto area = platform::NumberField(request[3]);
    if (!area || *area < kFirstArea || *area > kLastArea) return std::nullopt;
    RecordChange change{RecordChange::Kind::kAdd, request[2], static_cast<int>(*area)};
    if (request[1] == kClearKind)
        change.kind = RecordChange::Kind::kClear;
    else if (request[1] != kAddKind)
        return std::nullopt;
    const auto places = TakePlaces(request, 4);
    if (!places) return std::nullopt;
    const platform::FolderResult result =
        Change(*places, [&](Record& record) { Apply(change, record); });
    return platform::JoinFields({result.ok ? "1" : "0", result.reason});
}

std::optional<std::string> clsUnfinishedAreas::AnswerFolderCall(
    const std::vector<std::string>& request) {
    if (request.empty()) return std::nullopt;
    if (request[0] == kReadVerb) return AnswerRead(request);
    if (request[0] == kChangeVerb) return AnswerChange(request);
    return std::nullopt;
}

// An unknown radio's entry stays at a clear, for the unknown radio may be
// any radio; a radio that completes the area, known or not, is noted.
void clsUnfinishedAreas::Apply(const RecordChange& change, Record& record) {
    if (change.kind == RecordChange::Kind::kAdd) {
        Add(record, change.radio, change.area);
        return;
    }
    if (!change.radio.empty()) record.unfinished.erase({change.area, change.radio});
    if (HasUnknownEntry(record, change.area))
        record.completedSince.insert({change.area, change.radio});
}

std::string clsUnfinishedAreas::FolderNames() const {
    std::string where;
    for (const platform::StateFolder& folder : folders)
        where += (where.empty() ? "" : ", ") + folder.Path();
    return where;
}

bool clsUnfinishedAreas::Names(const std::string& radio, int area) const {
    for (const auto& [recordedArea, recordedRadio] : entries.unfinished) {
        if (recordedArea != area) continue;
        // An unknown radio may be the one of any entry, but it is told apart
        // from the unknown radio's own entry once one completed the area.
        if (!recordedRadio.empty() && (radio.empty() || recordedRadio == radio)) return true;
        if (recordedRadio.empty() && entries.completedSince.count({area, radio}) == 0) return true;
    }
    return false;
}

// An unknown radio's entry stays, for the unknown radio may be any radio; a
// radio that completes the area, known or not, is noted, and goes by its own
// entries from then on.
void clsUnfinishedAreas::BeginMark(const std::string& radio, int area) {
    markResult.reset();
    const auto add = [radio, area](Record& record) { Add(record, radio, area); };
    add(entries);
    // A folder that hung at the start is not asked again: the area is not opened.
    if (hung.Failed()) {
        markResult = hung;
        return;
    }
    if (folders.empty()) {
        markResult = RecordProblem{};
        return;
    }
    Post(kMarkJob, {RecordChange::Kind::kAdd, radio, area});
}

void clsUnfinishedAreas::Post(int tag, RecordChange change) {
    if (!worker) worker = access.saver(std::chrono::milliseconds(kSaveWaitMs));
    worker->Post(tag, [places = folders, change = std::move(change)] {
        return ChangeInChild(places, change);
    });
}

RecordProblem clsUnfinishedAreas::AbandonMark() {
    TakeWorkerResults();
    if (markResult) return *markResult;
    if (worker) worker->Abandon();
    worker.reset();
    return RecordProblem::Of(RecordProblem::Kind::kNoAnswer, FolderNames(), kSaveWaitMs / 1000);
}

std::optional<RecordProblem> clsUnfinishedAreas::MarkResult() {
    TakeWorkerResults();
    return markResult;
}

void clsUnfinishedAreas::Settle() {
    if (!worker) return;
    const bool settled = worker->Settle(std::chrono::milliseconds(kSaveWaitMs));
    TakeWorkerResults();
    if (settled) return;
    worker->Abandon();
    worker.reset();
    Warn({RecordWarning::Kind::kSaveHung,
          RecordProblem::Of(RecordProblem::Kind::kNoAnswer, FolderNames(), kSaveWaitMs / 1000)});
}

void clsUnfinishedAreas::TakeWorkerResults() {
    if (!worker) return;
    for (const auto& [job, result] : worker->TakeDone()) {
        if (job == kMarkJob)
            markResult = result;
        else if (result.Failed())
            Warn({RecordWarning::Kind::kCannotSave, result});
    }
}

void clsUnfinishedAreas::Clear(const std::string& radio, int area) {
    const RecordChange change{RecordChange::Kind::kClear, radio, area};
    const auto remove = [change](Record& record) { Apply(change, record); };
    remove(entries);
    if (hung.Failed() || folders.empty()) return;
    Post(kClearJob, change);
}

// The file is read again under its lock at every change, so the sequences of
// several radios, in this process or others, never drop each other's entries;
// a file that could not be read is rewritten whole, still naming every area
// for every radio that has not completed it since.
platform::FolderResult clsUnfinishedAreas::Change(const std::vector<platform::StateFolder>& folders,
                                                  const std::function<void(Record&)>& change) {
    for (const platform::StateFolder& folder : folders) {
        const platform::FolderResult result =
            folder.Update(kFileName, [&](const platform::FileText& file) {
                Record record;
                const bool whole =
                    file.status == platform::FileText::Status::kMissing ||
                    (file.status == platform::FileText::Status::kRead && Parse(file.text, record));
                if (!whole) record = EveryArea();
                const Record before = record;
                change(record);
                return whole && record == before ? std::nullopt
                                                 : std::optional<std::string>(Format(record));
            });
        if (!result.ok) return result;
    }
    return {};
}

// The same trouble is told once, not at every area.
void clsUnfinishedAreas::Warn(const RecordWarning& warning) {
    if (warning == lastWarning) return;
    lastWarning = warning;
    if (sink) sink(warning);
}
