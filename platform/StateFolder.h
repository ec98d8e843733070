#pragma once
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/LockFile.h"
#include "platform/PrivateFolder.h"

namespace platform {

// What a state folder operation came to: ok, or the reason it could not be
// done, for a front end to show.
struct FolderResult {
    bool ok = true;
    std::string reason;
    static FolderResult Failed(std::string why) { return {false, std::move(why)}; }
};

// A file read from the state folder: its text, or that it is missing, or why it
// could not be read.
struct FileText {
    enum class Status { kRead, kMissing, kUnreadable };
    Status status = Status::kMissing;
    std::string text;
    std::string reason;
};

// Writes all of `contents` to `fd`, going on after a signal; false on an error.
bool WriteAll(int fd, const std::string& contents);

// How long a change of a state file waits for another changer, and how it
// sleeps meanwhile (null: the platform's sleep).
struct LockWait {
    int ms = LockFile::kWaitMs;
    LockFile::Sleeper sleep;
};

// The program's per-user state folder: private to the user (0700, owned by
// them, not a link) and written only by whole-file atomic replacement, so a
// crash at any instant leaves either the old file or the new one. Its files
// are regular files, opened so that nothing planted there blocks the run.
class StateFolder {
  public:
    // `path` "" means DefaultPath(). `owner` is whose folder it is: a root
    // process keeps an invoking user's folder and files that user's.
    explicit StateFolder(std::string path = "", FolderOwner owner = FolderOwner::Self(),
                         LockWait lockWait = {});

    // $XDG_STATE_HOME/zq5310-update (only an absolute XDG_STATE_HOME counts),
    // else $HOME/.local/state/zq5310-update; "" when neither can be told.
    static std::string DefaultPath();

    const std::string& Path() const { return path; }
    const FolderOwner& Owner() const { return owner; }

    // Creates the folder and its missing parents (0700 whatever the umask,
    // given to the owner) and checks that it is safe to keep the user's state in.
    FolderResult Prepare() const;

    // The checks of Prepare() alone, making nothing; `missing` is set when
    // the folder does not exist (and the result then fails).
    FolderResult Check(bool* missing = nullptr) const;

    // Reads `name`, lets `change` make its new text from what was read, and
    // writes that text (std::nullopt: nothing to write), all under an
    // exclusive lock of a file beside it, so that concurrent changers never
    // lose each other's changes. Temporary files that a killed writer left
    // are removed on the way.
    using Change = std::function<std::optional<std::string>(const FileText& read)>;
    FolderResult Update(const std::string& name, const Change& change) const;

    // Replaces `name` in the folder with `contents`: a new 0600 file written
    // and flushed beside it, renamed over the old one, then the folder flushed.
    FolderResult Replace(const std::string& name, const std::string& contents) const;

    // Reads `name`; a link, a file not owned by the user or not a plain file is
    // unreadable, and so is any file of a folder that Check() refuses.
    FileText Read(const std::string& name) const;

  private:
    void RemoveStaleTemporaries(const std::string& name) const;

    std::string path;
    FolderOwner owner;
    LockWait lockWait;
};

}  // namespace platform
