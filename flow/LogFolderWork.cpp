#include "flow/LogFolderWork.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "flow/NowText.h"
#include "platform/Fields.h"
#include "platform/StateFolder.h"

namespace {

constexpr mode_t kPrivateFileMode = 0600;
constexpr char kLogsFolder[] = "logs";
constexpr char kSuffix[] = ".log";
constexpr size_t kStampLength = sizeof "YYYYMMDD-HHMMSS" - 1;

std::string Because(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Names are by UTC, so that a change of time zone between runs cannot put a
// new log before the old ones; the log's first lines give the local time.
std::string UtcStamp() {
    return NowText("%Y%m%d-%H%M%S", true);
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

// A log goes only when `keep` newer logs hold at least as much: runs that
// wrote nothing never push out one that wrote, nor either a failure's.
void Prune(const std::string& path, int keepLogs) {
    const std::string folder = path.substr(0, path.find_last_of('/'));
    const std::vector<LogName> names = LogNames(folder);
    const std::string own = path.substr(folder.size() + 1);
    const auto keep = static_cast<size_t>(std::max(keepLogs, 1));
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

void SyncFolder(const std::string& folder) {
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    fsync(dir);
    close(dir);
}

}  // namespace

LogDisk::Made MakeLog(const std::string& stateFolder, int keep) {
    LogDisk::Made made;
    const platform::StateFolder state(stateFolder);
    if (const platform::FolderResult r = state.Prepare(); !r.ok) {
        made.problem = r.reason;
        return made;
    }
    const std::string folder = state.Path() + "/" + kLogsFolder;
    // Made private whatever the umask, and never behind a link.
    if (const platform::FolderResult r = platform::StateFolder(folder).Prepare(); !r.ok) {
        made.problem = r.reason;
        return made;
    }
    // A second run in the same second gets a number after its time.
    const std::string stamp = UtcStamp();
    std::string path;
    int fd = -1;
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
        made.problem = Because(path, errno);
        return made;
    }
    // The umask may have taken the owner's writing.
    if (fchmod(fd, kPrivateFileMode) != 0) {
        made.problem = Because(path, errno);
        close(fd);
        unlink(path.c_str());
        return made;
    }
    close(fd);
    Prune(path, keep);
    made.ok = true;
    made.path = path;
    return made;
}

namespace {
constexpr int kFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
}  // namespace

int AppendToLog(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), kFlags);
    if (fd < 0) return errno;
    const int error = platform::WriteAll(fd, bytes) ? 0 : errno;
    close(fd);
    return error;
}

void SyncLog(const std::string& path) {
    const int fd = open(path.c_str(), kFlags);
    if (fd < 0) return;
    fdatasync(fd);
    close(fd);
}

// Linked, not renamed, so that no other log of that name is replaced; a
// failed unlink leaves the old name alone, not the log under two names.
bool MarkLog(const std::string& path, const std::string& marked) {
    if (link(path.c_str(), marked.c_str()) != 0) return false;
    if (unlink(path.c_str()) != 0) {
        unlink(marked.c_str());
        return false;
    }
    SyncFolder(path.substr(0, path.find_last_of('/')));
    return true;
}

namespace {

// Paths come from the program that asks, checked all the same: an absolute
// path, ending in a log's name, that a text cannot cut short.
bool IsLogPath(const std::string& path) {
    return !path.empty() && path[0] == '/' && path.find('\0') == std::string::npos &&
           EndsWith(path, kSuffix);
}

bool IsFolderPath(const std::string& path) {
    return path.empty() || (path[0] == '/' && path.find('\0') == std::string::npos);
}

std::optional<int> Number(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::string Answer(std::initializer_list<std::string> fields) {
    return platform::JoinFields(fields);
}

}  // namespace

std::optional<std::string> AnswerLogCall(const std::vector<std::string>& request) {
    if (request.empty()) return std::nullopt;
    const std::string& verb = request[0];
    if (verb == kLogMakeVerb && request.size() == 3 && IsFolderPath(request[1])) {
        const std::optional<int> keep = Number(request[2]);
        if (!keep) return std::nullopt;
        const LogDisk::Made made = MakeLog(request[1], *keep);
        return Answer({made.ok ? "1" : "0", made.ok ? made.path : made.problem});
    }
    if (verb == kLogAppendVerb && request.size() == 3 && IsLogPath(request[1]))
        return std::to_string(AppendToLog(request[1], request[2]));
    if (verb == kLogSyncVerb && request.size() == 2 && IsLogPath(request[1])) {
        SyncLog(request[1]);
        return std::string();
    }
    if (verb == kLogRenameVerb && request.size() == 3 && IsLogPath(request[1]) &&
        IsLogPath(request[2]))
        return std::string(MarkLog(request[1], request[2]) ? "1" : "0");
    return std::nullopt;
}
