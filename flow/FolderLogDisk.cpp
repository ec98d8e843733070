#include "flow/FolderLogDisk.h"

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "flow/LogFolderWork.h"
#include "platform/Fields.h"
#include "platform/FolderCallProgram.h"
#include "platform/StateFolder.h"

LogDisk::Made FolderLogDisk::Make(const std::string& stateFolder, int keep) {
    // The environment is this program's: the folder-call program has none.
    const std::string folder =
        stateFolder.empty() ? platform::StateFolder::DefaultPath() : stateFolder;
    const std::optional<std::string> answer =
        platform::CallFolderProgram({kLogMakeVerb, folder, std::to_string(keep)});
    const auto fields = answer ? platform::TakeFields(*answer) : std::nullopt;
    Made made;
    if (!fields || fields->size() != 2) {
        made.problem = "no process could be made to write the log";
        return made;
    }
    made.ok = (*fields)[0] == "1";
    (made.ok ? made.path : made.problem) = (*fields)[1];
    return made;
}

int FolderLogDisk::Append(const std::string& path, const std::string& bytes) {
    const std::optional<std::string> answer =
        platform::CallFolderProgram({kLogAppendVerb, path, bytes});
    return answer ? std::atoi(answer->c_str()) : EIO;
}

void FolderLogDisk::SyncData(const std::string& path) {
    platform::CallFolderProgram({kLogSyncVerb, path});
}

bool FolderLogDisk::Rename(const std::string& path, const std::string& marked) {
    return platform::CallFolderProgram({kLogRenameVerb, path, marked}) == "1";
}
