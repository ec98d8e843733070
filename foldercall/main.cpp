// zq5310-folder-call: makes one call on a state folder for the updater (the
// record of unfinished areas or a session log) and answers it. The updater
// starts it for every such call, so that a folder that stopped answering
// holds this process alone, and so that the call runs in a fresh program,
// not in a forked copy of the updater's threads.
//
// Standard input: one request, its verb first, in fields. Standard output:
// the answer, after its mark. Nothing else is read: no argument, no
// environment.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <string>

#include "flow/LogFolderWork.h"
#include "platform/Fields.h"
#include "platform/ProgramCall.h"
#include "platform/StateFolder.h"
#include "sequence/clsUnfinishedAreas.h"

namespace {

// The largest request: a session log's appends are far smaller.
constexpr size_t kMostRequestBytes = 64u << 20;

std::optional<std::string> ReadRequest() {
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        if (text.size() + static_cast<size_t>(n) > kMostRequestBytes) return std::nullopt;
        text.append(buffer, static_cast<size_t>(n));
    }
}

std::optional<std::string> Answer(const std::vector<std::string>& request) {
    if (std::optional<std::string> answer = clsUnfinishedAreas::AnswerFolderCall(request))
        return answer;
    return AnswerLogCall(request);
}

}  // namespace

int main() {
    // A write beyond the file size limit (a full disk, as a test makes it)
    // fails with its reason instead of ending the program.
    signal(SIGXFSZ, SIG_IGN);
    const std::optional<std::string> text = ReadRequest();
    const auto request = text ? platform::TakeFields(*text) : std::nullopt;
    const std::optional<std::string> answer = request ? Answer(*request) : std::nullopt;
    if (!answer) return 2;
    return platform::WriteAll(STDOUT_FILENO, platform::kAnswered + *answer) ? 0 : 1;
}
