#include "sim/ReplayRadio.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "sim/PtyLink.h"
#include "sim/ReplayScript.h"

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The radio comes back this long before the updater found it then: its
// search looks on its own schedule, and a radio back a little early is only
// found a little earlier.
constexpr milliseconds kReturnLead{300};
// The longest a wait sleeps before it looks at the line again.
constexpr milliseconds kLookPeriod{50};
// With nobody on the slave the master reports a hang-up continuously: the
// updater counts as gone once it has for this long.
constexpr milliseconds kGoneAfter{300};
constexpr milliseconds kIdleLook{5};
constexpr milliseconds kWriteLimit{2000};
constexpr size_t kReadChunk = 4096;
// Where an area's first scrambled byte lies after its challenge: behind the
// kind code and the version text, and for a CPU area the loader's length.
constexpr uint64_t kKindAfterChallenge = 1;
constexpr uint64_t kDspScrambledAfterChallenge = 10;
constexpr uint64_t kCpuScrambledAfterChallenge = 12;

}  // namespace

class ReplayRadio::Play {
  public:
    Play(const ReplaySession& s, const ReplaySetup& u,
         const std::function<void(const std::string&)>& t)
        : session(s), setup(u), say(t), script(MakeReplayScript(s)) {}

    ReplayVerdict Run() {
        live.resize(script.sent.size());
        arrival.resize(script.sent.size());
        start = Clock::now();
        lastArrival = start;
        if (!script.awayAtStart) Return(session.port);
        for (const ReplayStep& step : script.steps) {
            if (decided) break;
            Step(step);
        }
        if (!decided) AwaitBytes(script.sent.size());
        Flush();
        if (!decided) AwaitEnd();
        verdict.compared = matched;
        verdict.fromChallenges = fromChallenges;
        return verdict;
    }

  private:
    void Step(const ReplayStep& step) {
        switch (step.kind) {
            case ReplayStep::Kind::kOutput:
                Output(step.output);
                break;
            case ReplayStep::Kind::kLeave:
                AwaitBytes(step.after);
                if (step.afterClose)
                    AwaitClose(Recorded(step.after, step.ms) + milliseconds(setup.stallMs));
                else
                    WaitUntil(Recorded(step.after, step.ms));
                Flush();
                if (!decided) Leave();
                break;
            case ReplayStep::Kind::kReturn:
                AwaitBytes(step.after);
                WaitUntil(Recorded(step.after, step.ms) - kReturnLead);
                if (!decided) Return(step.port > 0 ? step.port : session.port);
                break;
        }
    }

    void Output(const ReplayOutput& output) {
        if (output.echo) {
            AwaitBytes(output.of + 1);
            if (!decided) Put(static_cast<uint8_t>(live[output.of] ^ output.change));
            return;
        }
        AwaitBytes(output.after);
        WaitUntil(ArrivalOf(output.after) + milliseconds(output.delayMs));
        if (decided) return;
        uint8_t byte = output.byte;
        // The recorded answer to the recorded challenge, right or wrong, is
        // given to the challenge of this run.
        if (output.challengeAt)
            byte ^=
                static_cast<uint8_t>(script.sent[*output.challengeAt] ^ live[*output.challengeAt]);
        Put(byte);
    }

    // When the recorded radio did something `ms` into the run, counted from
    // the updater's byte before it as it came now.
    Clock::time_point Recorded(uint64_t after, int64_t ms) const {
        const int64_t since = after > 0 ? script.sentMs[after - 1]
                                        : (session.events.empty() ? 0 : session.events.front().ms);
        return ArrivalOf(after) + milliseconds(ms - since);
    }

    Clock::time_point ArrivalOf(uint64_t count) const {
        return count > 0 ? arrival[count - 1] : start;
    }

    bool Return(int recordedPort) {
        const int port = setup.port > 0 ? setup.port : recordedPort;
        std::string error;
        if (!link.Open(setup.portsFolder, port, session.deviceText, error)) {
            Decide(ReplayVerdict::Kind::kFailed);
            verdict.problem = error;
            return false;
        }
        say("on the line as COM" + std::to_string(port) + " (" + link.SlavePath() + ")");
        return true;
    }

    void Leave() {
        link.Close();
        say("off the line, as the recorded radio went");
    }

    void Decide(ReplayVerdict::Kind kind) {
        decided = true;
        verdict.kind = kind;
    }

    void Diverge(std::optional<uint8_t> got) {
        Decide(ReplayVerdict::Kind::kDiverged);
        verdict.offset = matched;
        verdict.got = got;
        if (matched < script.sent.size()) {
            verdict.expected = script.sent[matched];
            verdict.line = script.sentLine[matched];
        }
    }

    // A byte that differs only as this run's challenge makes it differ.
    bool FromChallenge(uint8_t byte) {
        const uint8_t recorded = script.sent[matched];
        while (nextChallenge < script.challenges.size() &&
               script.challenges[nextChallenge] < matched)
            ++nextChallenge;
        if (nextChallenge < script.challenges.size() &&
            script.challenges[nextChallenge] == matched) {
            challengeAt = matched;
            return true;
        }
        if (!challengeAt) return false;
        const uint64_t c = *challengeAt;
        if (matched != c + kDspScrambledAfterChallenge &&
            matched != c + kCpuScrambledAfterChallenge)
            return false;
        const uint8_t kind = script.sent[c + kKindAfterChallenge];
        const auto change = static_cast<uint8_t>(FirstScramblerKey(kind, script.sent[c]) ^
                                                 FirstScramblerKey(kind, live[c]));
        if ((byte ^ recorded) != change) return false;
        challengeAt.reset();
        return true;
    }

    // Every byte is held against the recording as it comes, whatever the
    // play waits for meanwhile.
    void Take(const uint8_t* data, size_t count) {
        const auto now = Clock::now();
        for (size_t i = 0; i < count && !decided; ++i) {
            if (matched >= script.sent.size()) {
                Diverge(data[i]);
                return;
            }
            if (data[i] != script.sent[matched]) {
                if (!FromChallenge(data[i])) {
                    Diverge(data[i]);
                    return;
                }
                ++fromChallenges;
            } else if (nextChallenge < script.challenges.size() &&
                       script.challenges[nextChallenge] == matched) {
                challengeAt = matched;
            }
            live[matched] = data[i];
            arrival[matched] = now;
            ++matched;
        }
        lastArrival = now;
    }

    // Reads what the updater sent, waiting no later than `until`.
    void Look(Clock::time_point until) {
        const auto wait = std::clamp(std::chrono::duration_cast<milliseconds>(until - Clock::now()),
                                     milliseconds(0), kLookPeriod);
        pollfd fds[2] = {{link.IsOpen() ? link.Master() : -1, POLLIN, 0},
                         {setup.stopFd, POLLIN, 0}};
        if (::poll(fds, 2, static_cast<int>(wait.count())) < 0 && errno != EINTR) return;
        if (fds[1].revents & POLLIN) {
            Decide(ReplayVerdict::Kind::kStopped);
            return;
        }
        if (fds[0].revents & POLLIN) {
            uint8_t buffer[kReadChunk];
            const ssize_t got = ::read(link.Master(), buffer, sizeof buffer);
            if (got > 0) Take(buffer, static_cast<size_t>(got));
            hungUp = false;
            return;
        }
        hungUp = (fds[0].revents & POLLHUP) != 0;
        // Nobody on the slave: the master says so at once, every time.
        if (hungUp) ::poll(&fds[1], 1, static_cast<int>(std::min(wait, kIdleLook).count()));
    }

    void WaitUntil(Clock::time_point until) {
        if (Clock::now() < until) Flush();
        while (!decided && Clock::now() < until) Look(until);
    }

    // Until the updater has sent `count` bytes; one that sends nothing for
    // longer than it did then, by the stall's margin, has left out a byte.
    void AwaitBytes(uint64_t count) {
        if (matched < count) Flush();
        while (!decided && matched < count) {
            const int64_t gap =
                matched > 0 ? script.sentMs[matched] - script.sentMs[matched - 1] : 0;
            const auto limit = lastArrival + milliseconds(gap + setup.stallMs);
            if (Clock::now() >= limit) {
                Diverge(std::nullopt);
                return;
            }
            Look(limit);
        }
    }

    void Put(uint8_t byte) {
        if (link.IsOpen()) waiting.push_back(byte);
    }

    void Flush() {
        size_t done = 0;
        const auto limit = Clock::now() + kWriteLimit;
        while (link.IsOpen() && done < waiting.size() && Clock::now() < limit) {
            const ssize_t put =
                ::write(link.Master(), waiting.data() + done, waiting.size() - done);
            if (put > 0) {
                done += static_cast<size_t>(put);
            } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
                break;  // the updater is gone; what it does next says the rest
            } else {
                pollfd p{link.Master(), POLLOUT, 0};
                ::poll(&p, 1, static_cast<int>(kLookPeriod.count()));
            }
        }
        waiting.clear();
    }

    // Until the updater has let go of the port, or `limit`. Its bytes meanwhile
    // are held against the recording as ever.
    void AwaitClose(Clock::time_point limit) {
        Flush();
        auto goneSince = Clock::time_point::max();
        while (!decided && link.IsOpen() && Clock::now() < limit) {
            Look(limit);
            if (!hungUp) goneSince = Clock::time_point::max();
            if (hungUp && goneSince == Clock::time_point::max()) goneSince = Clock::now();
            if (hungUp && Clock::now() - goneSince >= kGoneAfter) return;
        }
    }

    // The recording is played out: the updater has nothing more to send,
    // and is done once it lets go of the port.
    void AwaitEnd() { AwaitClose(Clock::now() + milliseconds(setup.endWaitMs)); }

    const ReplaySession& session;
    const ReplaySetup& setup;
    const std::function<void(const std::string&)>& say;
    const ReplayScript script;
    PtyLink link;
    std::vector<uint8_t> live;  // what the updater sent this time
    std::vector<Clock::time_point> arrival;
    std::vector<uint8_t> waiting;  // the radio's bytes not yet written
    uint64_t matched = 0;
    uint64_t fromChallenges = 0;
    size_t nextChallenge = 0;
    std::optional<uint64_t> challengeAt;  // whose first scrambled byte is still to come
    Clock::time_point start;
    Clock::time_point lastArrival;
    bool hungUp = false;
    bool decided = false;
    ReplayVerdict verdict;
};

ReplayRadio::ReplayRadio(ReplaySession s, ReplaySetup u, std::function<void(const std::string&)> t)
    : session(std::move(s)), setup(std::move(u)), say(std::move(t)) {}

ReplayRadio::~ReplayRadio() = default;

ReplayVerdict ReplayRadio::Run() {
    return Play(session, setup, say).Run();
}

}  // namespace sim
