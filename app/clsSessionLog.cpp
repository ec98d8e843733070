#include "app/clsSessionLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/PrivateFolder.h"
#include "platform/StateFolder.h"
#include "text/VisibleText.h"

namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;
constexpr char kLogsFolder[] = "logs";
constexpr char kSuffix[] = ".log";
constexpr size_t kStampLength = sizeof "YYYYMMDD-HHMMSS" - 1;
// Trace bytes per line; a longer run in one direction goes on in a new line.
constexpr int kTraceBytesPerLine = 32;
// The kept lines go out early when the trace makes them this large.
constexpr size_t kPendingLimit = 1 << 16;
constexpr char kHex[] = "0123456789ABCDEF";

std::string Because(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Names are by UTC, so that a change of time zone between runs cannot put a
// new log before the old ones; the log's first lines give the local time.
std::string TimeText(const char* format, bool utc) {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (utc)
        gmtime_r(&now, &parts);
    else
        localtime_r(&now, &parts);
    char text[40];
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

bool Digits(const std::string& text, size_t from, size_t count) {
    if (from + count > text.size() || count == 0) return false;
    for (size_t i = from; i < from + count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// What a run's log holds, by its name: a run that ended without writing or
// failing is marked ".quiet", one that wrote and ended well ".wrote"; a log
// without a mark holds a failure, or a run that never ended (a crash).
enum class LogWorth { kQuiet = 0, kWrote = 1, kFailure = 2 };

struct LogMark {
    const char* suffix;
    LogWorth worth;
};

constexpr LogMark kMarks[] = {
    {".quiet.log", LogWorth::kQuiet},
    {".wrote.log", LogWorth::kWrote},
    {".log", LogWorth::kFailure},
};

struct LogName {
    std::string name;
    std::string stamp;
    long number = 1;  // a later run in the same second; none counts as 1
    LogWorth worth = LogWorth::kFailure;
};

bool EndsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// YYYYMMDD-HHMMSS[-N] with one of the marks: the names this program gives;
// any other file in the folder is the user's and is left alone.
std::optional<LogName> ParseLogName(const std::string& name) {
    for (const LogMark& mark : kMarks) {
        if (!EndsWith(name, mark.suffix)) continue;
        const std::string base = name.substr(0, name.size() - std::strlen(mark.suffix));
        if (base.size() < kStampLength || !Digits(base, 0, 8) || base[8] != '-' ||
            !Digits(base, 9, 6))
            return std::nullopt;
        LogName parsed{name, base.substr(0, kStampLength), 1, mark.worth};
        if (base.size() == kStampLength) return parsed;
        if (base[kStampLength] != '-' ||
            !Digits(base, kStampLength + 1, base.size() - kStampLength - 1))
            return std::nullopt;
        parsed.number = std::strtol(base.c_str() + kStampLength + 1, nullptr, 10);
        return parsed;
    }
    return std::nullopt;
}

void AppendHex(std::string& out, uint8_t b) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
}

bool MarkedLogExists(const std::string& base) {
    struct stat info {};
    for (const LogMark& mark : kMarks) {
        if (mark.worth != LogWorth::kFailure && lstat((base + mark.suffix).c_str(), &info) == 0)
            return true;
    }
    return false;
}

// Oldest first: by start, then by the number a later run in the same second
// got, so "...-2.log" comes after "....log" although '-' sorts before '.'.
std::vector<LogName> LogNames(const std::string& folder) {
    std::vector<LogName> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        if (std::optional<LogName> parsed = ParseLogName(entry->d_name)) names.push_back(*parsed);
    }
    closedir(dir);
    std::sort(names.begin(), names.end(), [](const LogName& a, const LogName& b) {
        return std::tie(a.stamp, a.number, a.name) < std::tie(b.stamp, b.number, b.name);
    });
    return names;
}

}  // namespace

clsSessionLog::clsSessionLog(Options o)
    : options(std::move(o)), start(std::chrono::steady_clock::now()), only(*this, "") {}

clsSessionLog::~clsSessionLog() {
    Flush();
    if (fd >= 0) close(fd);
}

bool clsSessionLog::Open() {
    const platform::StateFolder state(options.stateFolder);
    if (const platform::FolderResult r = state.Prepare(); !r.ok) {
        problem = r.reason;
        return false;
    }
    const std::string folder = state.Path() + "/" + kLogsFolder;
    // Made private whatever the umask, which may take even the owner's rights.
    if (mkdir(folder.c_str(), kPrivateFolderMode) == 0) {
        if (chmod(folder.c_str(), kPrivateFolderMode) != 0) {
            problem = Because(folder, errno);
            return false;
        }
    } else if (errno != EEXIST) {
        problem = Because(folder, errno);
        return false;
    }
    if (problem = platform::PrivateFolder::Problem(folder, platform::FolderOwner::Self());
        !problem.empty())
        return false;
    // A second run in the same second gets a number after its time.
    const std::string stamp = TimeText("%Y%m%d-%H%M%S", true);
    for (int n = 1; fd < 0 && n < 100; ++n) {
        path = folder + "/" + stamp;
        if (n > 1) path.append("-").append(std::to_string(n));
        // An earlier run of this second may have marked its log already.
        if (MarkedLogExists(path)) continue;
        path += kSuffix;
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                  kPrivateFileMode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        problem = Because(path, errno);
        path.clear();
        return false;
    }
    // The umask may have taken the owner's writing.
    if (fchmod(fd, kPrivateFileMode) != 0) {
        problem = Because(path, errno);
        close(fd);
        fd = -1;
        unlink(path.c_str());
        path.clear();
        return false;
    }
    Prune();
    Line("program " + options.program);
    Line("started " + TimeText("%Y-%m-%d %H:%M:%S %z", false));
    if (options.trace) Line("byte trace on: > sent, < received, in hex");
    Flush();
    return true;
}

// A log goes only when `keep` newer logs hold at least as much: runs that
// wrote nothing never push out one that wrote, nor either a failure's.
void clsSessionLog::Prune() const {
    const std::string folder = path.substr(0, path.find_last_of('/'));
    const std::vector<LogName> names = LogNames(folder);
    const std::string own = path.substr(folder.size() + 1);
    const auto keep = static_cast<size_t>(std::max(options.keep, 1));
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].name == own) continue;
        size_t newerWorth = 0;
        for (size_t k = i + 1; k < names.size(); ++k)
            if (names[k].worth >= names[i].worth) ++newerWorth;
        // This run's log, whatever older programs named theirs, is the newest.
        if (std::none_of(names.begin() + static_cast<std::ptrdiff_t>(i) + 1, names.end(),
                         [&](const LogName& n) { return n.name == own; }))
            ++newerWorth;
        if (newerWorth >= keep) unlink((folder + "/" + names[i].name).c_str());
    }
}

// The name tells later runs what this log holds; a failure keeps the plain
// name it had from the start, which a crash leaves as well.
void clsSessionLog::MarkWorth() {
    if (fd < 0 || heldFailure) return;
    const std::string mark = wrote ? ".wrote.log" : ".quiet.log";
    const std::string marked = path.substr(0, path.size() - (sizeof kSuffix - 1)) + mark;
    // Linked, not renamed, so that no other log of that name is replaced.
    if (link(path.c_str(), marked.c_str()) != 0) return;
    // Two names for one log would keep it twice among the last runs.
    if (unlink(path.c_str()) != 0) {
        unlink(marked.c_str());
        return;
    }
    path = marked;
    syncer.SyncFolder(path.substr(0, path.find_last_of('/')));
}

int64_t clsSessionLog::ElapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

void clsSessionLog::Stamp() {
    char text[24];
    std::snprintf(text, sizeof text, "%8lld ms ", static_cast<long long>(ElapsedMs()));
    pending += text;
}

void clsSessionLog::EndTraceLine() {
    if (traceDirection != Direction::kNone) pending.push_back('\n');
    traceDirection = Direction::kNone;
    traceSource = nullptr;
}

void clsSessionLog::Line(const std::string& text) {
    if (fd < 0) return;
    EndTraceLine();
    Stamp();
    pending += text::VisibleText(text);
    pending.push_back('\n');
}

std::string clsSessionLog::HexText(const std::string& bytes) {
    std::string hex;
    for (char c : bytes) {
        if (!hex.empty()) hex.push_back(' ');
        AppendHex(hex, static_cast<uint8_t>(c));
    }
    return hex;
}

void clsSessionLog::Note(const std::string& text) {
    Line(text);
}

void clsSessionLog::Flush() {
    if (fd < 0) return;
    EndTraceLine();
    if (pending.empty()) return;
    // A disk that refuses the log must not stop the update: the lines go.
    Write();
    syncer.SyncData(fd);
}

// A write that fails (a full disk, a file size limit) first ends the trace,
// which would otherwise take every block freed from the record of unfinished
// areas; the log's own lines are small and go on being tried.
void clsSessionLog::Write() {
    const bool written = platform::WriteAll(fd, pending);
    const int error = errno;
    pending.clear();
    if (written) return;
    if (options.trace && !traceStopped) {
        traceStopped = true;
        EndTraceLine();
        std::cerr << "The byte trace of the session log " << path << " stops ("
                  << std::strerror(error) << "); the update goes on.\n"
                  << std::flush;
        Line(std::string("byte trace stopped: ") + std::strerror(error));
        return;
    }
    if (!writeFailed) {
        writeFailed = true;
        std::cerr << "The session log " << path << " cannot be written (" << std::strerror(error)
                  << "); the update goes on without it.\n"
                  << std::flush;
    }
}

// Lines of several radios' bytes interleave: a radio's bytes start a new line
// when the open one holds another radio's.
void clsSessionLog::Trace(const Radio* source, const std::string& prefix, Direction d,
                          const uint8_t* data, size_t count) {
    if (fd < 0 || traceStopped) return;
    for (size_t i = 0; i < count; ++i) {
        if (d != traceDirection || source != traceSource || traceInLine == kTraceBytesPerLine) {
            EndTraceLine();
            Stamp();
            pending += prefix;
            pending += d == Direction::kSent ? ">" : "<";
            traceDirection = d;
            traceSource = source;
            traceInLine = 0;
        }
        pending.push_back(' ');
        AppendHex(pending, data[i]);
        ++traceInLine;
    }
    if (pending.size() >= kPendingLimit) {
        EndTraceLine();
        Write();
    }
}

std::unique_ptr<clsSessionLog::Radio> clsSessionLog::ForRadio(const std::string& name) {
    return std::make_unique<Radio>(*this, name);
}

void clsSessionLog::PortSearched(int port, const std::string& identity) {
    only.PortSearched(port, identity);
}

void clsSessionLog::DevicesLeftOut(const std::vector<text::LeftOutDevice>& devices) {
    only.DevicesLeftOut(devices);
}

void clsSessionLog::Stepped(const SequenceDoor& seq, int result) {
    only.Stepped(seq, result);
}

void clsSessionLog::Sent(const uint8_t* data, size_t count) {
    only.Sent(data, count);
}

void clsSessionLog::Received(const uint8_t* data, size_t count) {
    only.Received(data, count);
}

void clsSessionLog::PortOpened(const platform::LowLatencyReport& lowLatency) {
    only.PortOpened(lowLatency);
}

void clsSessionLog::End(const std::string& outcome) {
    if (ended) return;
    ended = true;
    only.End(outcome);
    Flush();
    MarkWorth();
}

void clsSessionLog::FailureShown() {
    heldFailure = true;
}

void clsSessionLog::MarkFailed() {
    heldFailure = true;
}
