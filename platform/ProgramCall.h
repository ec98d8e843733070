#pragma once
#include <optional>
#include <string>

namespace platform {

// Runs `program` (a path; no shell, no search) as a process of its own, gives
// it `request` on its standard input and returns what it answered on its
// standard output, or nothing when it could not be started or ended without
// an answer. An answer begins with kAnswered, so that an empty one differs
// from none; the mark is not returned.
//
// The program is a fresh one, made with exec: nothing of this process's
// threads, locks or heap comes with it, which a forked copy of a threaded
// program could not promise. It gets an empty environment, its own process
// group (a Ctrl+C or hang-up meant for this program does not end a save
// half-way) and no descriptor but the request's, the answer's and /dev/null
// for its errors, so a call stuck on a hung folder holds no port, lock or
// output of this program open. That call cannot be ended, not even by
// SIGKILL: it holds up only its own process, while this one waits on the
// answer's pipe, which its own exit always ends. A process that ends is
// reaped here; a stuck one is left behind.
std::optional<std::string> CallProgram(const std::string& program, const std::string& request);

constexpr char kAnswered = 'A';

}  // namespace platform
