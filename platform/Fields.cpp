#include "platform/ChildCall.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace platform {

namespace {

// Marks an answer, so that an empty one differs from none.
constexpr char kAnswered = 'A';

[[noreturn]] void AnswerAndLeave(int out, const std::function<std::string()>& work) {
    const std::string answer = kAnswered + work();
    for (size_t done = 0; done < answer.size();) {
        const ssize_t n = write(out, answer.data() + done, answer.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    _exit(0);
}

}  // namespace

std::optional<std::string> CallInChild(const std::function<std::string()>& work) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        // A grandchild does the work, reaped by whoever adopts it, so that
        // this process never waits on it beyond its answer.
        if (fork() != 0) _exit(0);
        const int out = pipeEnds[1];
        if (out > 0) close_range(0, static_cast<unsigned>(out) - 1, 0);
        close_range(static_cast<unsigned>(out) + 1, ~0U, 0);
        AnswerAndLeave(out, work);
    }
    close(pipeEnds[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::string answer;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(pipeEnds[0]);
    if (answer.empty() || answer[0] != kAnswered) return std::nullopt;
    return answer.substr(1);
}

void PutField(std::string& out, std::string_view field) {
    out += std::to_string(field.size());
    out += ':';
    out += field;
}

std::optional<std::vector<std::string>> TakeFields(std::string_view text) {
    std::vector<std::string> fields;
    while (!text.empty()) {
        const size_t colon = text.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        size_t length = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + colon, length);
        if (error != std::errc() || end != text.data() + colon || length > text.size() - colon - 1)
            return std::nullopt;
        fields.emplace_back(text.substr(colon + 1, length));
        text.remove_prefix(colon + 1 + length);
    }
    return fields;
}

}  // namespace platform
