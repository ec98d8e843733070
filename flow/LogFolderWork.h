#pragma once
#include <optional>
#include <string>
#include <vector>

#include "flow/LogDisk.h"

// The file system work under the session logs, done by the folder-call
// program (FolderLogDisk asks it), which alone waits on a hung folder.

// The verbs of its requests, and the fields after each:
constexpr char kLogMakeVerb[] = "log-make";      // state folder, how many to keep
constexpr char kLogAppendVerb[] = "log-append";  // log, bytes
constexpr char kLogSyncVerb[] = "log-sync";      // log
constexpr char kLogRenameVerb[] = "log-rename";  // log, new name

LogDisk::Made MakeLog(const std::string& stateFolder, int keep);
// 0, or the errno of the failure.
int AppendToLog(const std::string& path, const std::string& bytes);
void SyncLog(const std::string& path);
bool MarkLog(const std::string& path, const std::string& marked);

// The answer to a request of one of these verbs, as FolderLogDisk reads it;
// nothing for another verb or fields that do not fit it.
std::optional<std::string> AnswerLogCall(const std::vector<std::string>& request);
