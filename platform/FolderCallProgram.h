#pragma once
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The program of ours that makes the calls on the state folders (the
// record's and the session logs'), each in a fresh process of its own.
constexpr char kFolderCallName[] = "zq5310-folder-call";

// Where that program is for the program at `running`: beside it (a build's
// bin/), else in ../libexec/zq5310-update/ from its folder (installed); ""
// when neither holds it. Never from PATH or the environment: the updater
// may run as root.
std::string FolderCallProgramFor(const std::string& running);

// The path of the program this process runs; "" when it cannot be told.
std::string RunningProgram();

// Sends `request` (its verb first) to the folder-call program of the running
// program and returns its answer; nothing when the program is not there,
// could not be started or ended without an answer.
std::optional<std::string> CallFolderProgram(const std::vector<std::string>& request);

}  // namespace platform
