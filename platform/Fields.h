#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Runs `work` in a process of its own and returns what it answered, or
// nothing when that process could not be made or ended without an answer.
// A call on a folder that stopped answering (a hung network or user-space
// file system) cannot be ended, not even by SIGKILL, and holds up the exit
// of the process that made it: made in a child, it holds the child alone,
// while the caller waits on a pipe, which its own exit always ends. The
// child keeps no descriptor but its answer's, so a stuck one holds no port,
// lock or output of the program's open.
std::optional<std::string> CallInChild(const std::function<std::string()>& work);

// Fields of an answer, each as its length and its bytes, so that any text
// (a path, a reason) passes whole.
void PutField(std::string& out, std::string_view field);
// The fields of `text`; nothing when it is not made of fields.
std::optional<std::vector<std::string>> TakeFields(std::string_view text);

}  // namespace platform
