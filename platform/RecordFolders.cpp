/*
 * Works out which folders hold the record and which user owns each. RecordFolders collects the
 * session's folder, the default one under HOME and, for root called through sudo or pkexec, the
 * caller's folder that UserStateFolder finds. AddOnce merges equal paths, so the order of the
 * calls fixes the order of the list.
 */
#include "platform/RecordFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/StateFolder.h"

namespace platform {
namespace {

const char kDefaultUnderHome[] = "/.local/state/zq5310-update";

// A decimal uid as the variable holds it; 0 for anything else.
uid_t UidOf(const char* text) {
    // strtoul alone would accept leading blanks and a sign; testing the first character turns "
    // 5", "-1" and "0" into 0, while "1000" goes on.
    if (text == nullptr || *text < '1' || *text > '9') return 0;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    // The highest uid_t value, -1, is reserved as "no user", so the largest uid accepted is one
    // below it.
    if (errno != 0 || *end != '\0' || value > static_cast<unsigned long>(static_cast<uid_t>(-2)))
        return 0;
    return static_cast<uid_t>(value);
}

void AddOnce(std::vector<RecordFolder>& places, RecordFolder place) {
    // Paths are compared as text; a repeated path keeps its first position in the list and at most
    // changes owner.
    for (RecordFolder& known : places) {
        if (known.path != place.path) continue;
        // The invoking user's folder stays theirs, whoever reached it first.
        if (place.owner.uid != geteuid()) known.owner = place.owner;
        return;
    }
    places.push_back(std::move(place));
}

}  // namespace

uid_t InvokingUser() {
    if (geteuid() != 0) return 0;
    // PKEXEC_UID is read only when SUDO_UID gives no usable uid.
    if (const uid_t uid = UidOf(std::getenv("SUDO_UID")); uid != 0) return uid;
    return UidOf(std::getenv("PKEXEC_UID"));
}

bool UserStateFolder(uid_t uid, RecordFolder& place) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it knows no size, so 16384 is then the start, doubled below for as
    // long as ERANGE says it is too small.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') return false;
    // Root makes folders below a home, never the home itself.
    struct stat home {};
    if (stat(found->pw_dir, &home) != 0 || !S_ISDIR(home.st_mode)) return false;
    place.path = std::string(found->pw_dir) + kDefaultUnderHome;
    place.owner = {found->pw_uid, found->pw_gid};
    return true;
}

std::vector<RecordFolder> RecordFolders() {
    std::vector<RecordFolder> places;
    const FolderOwner self = FolderOwner::Self();
    const std::string session = StateFolder::DefaultPath();
    if (!session.empty()) AddOnce(places, {session, self});
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        AddOnce(places, {home + std::string(kDefaultUnderHome), self});
    if (const uid_t invoking = InvokingUser(); invoking != 0) {
        RecordFolder theirs;
        if (UserStateFolder(invoking, theirs)) AddOnce(places, theirs);
    }
    // Reached only when the session path is empty too, so callers get at least one entry.
    if (places.empty()) places.push_back({session, self});  // fails with its reason when used
    return places;
}

}  // namespace platform
