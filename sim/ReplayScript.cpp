#include "sim/ReplayScript.h"

#include "sim/RadioProtocol.h"

namespace sim {
namespace {

using Kind = ReplayEvent::Kind;

// Finds each area's challenge by the answers before it: the identity
// accepted, then the synchronisation; the updater's next byte is the challenge.
class ChallengeFinder {
  public:
    void Answer(uint8_t byte) {
        if (!identityAccepted && byte == kIdentityAccepted) {
            identityAccepted = true;
        } else if (identityAccepted && byte == kSyncByte) {
            identityAccepted = false;
            challengeNext = true;
        }
    }
    // True when the updater's next byte is an area's challenge.
    bool TakeChallenge() {
        const bool next = challengeNext;
        challengeNext = false;
        return next;
    }

  private:
    bool identityAccepted = false;
    bool challengeNext = false;
};

class ScriptMaker {
  public:
    explicit ScriptMaker(const ReplaySession& s) : session(s) {}

    ReplayScript Make() {
        script.awayAtStart = AwayAtStart();
        gone = script.awayAtStart;
        for (const ReplayEvent& event : session.events) Event(event);
        return std::move(script);
    }

  private:
    // The radio was not there before anything found it.
    bool AwayAtStart() const {
        for (const ReplayEvent& event : session.events) {
            if (event.kind == Kind::kAbsent) return true;
            if (event.kind == Kind::kFound || event.kind == Kind::kOpened ||
                event.kind == Kind::kSent || event.kind == Kind::kReceived)
                return false;
        }
        return false;
    }

    void Event(const ReplayEvent& event) {
        switch (event.kind) {
            case Kind::kHungUp:
            case Kind::kAbsent:
                Leave(event);
                break;
            case Kind::kRestart:
                // The updater closes its port before it tells of the restart:
                // the radio went once that close was behind it.
                if (closedAt)
                    Leave(*closedAt);
                else
                    restarting = true;
                break;
            case Kind::kClosed:
                // Echoes the updater had not read went with its end of the line.
                echoed = script.sent.size();
                closedAt = event;
                if (restarting) Leave(event);
                restarting = false;
                break;
            case Kind::kFound:
            case Kind::kOpened:
                if (event.kind == Kind::kOpened) closedAt.reset();
                Return(event);
                break;
            case Kind::kSent:
                if (!gone) Sent(event);
                break;
            case Kind::kReceived:
                if (!gone) Received(event);
                break;
            case Kind::kSpeed:
                break;
        }
    }

    void Leave(const ReplayEvent& event) {
        if (gone) return;
        gone = true;
        echoed = script.sent.size();
        Step(ReplayStep::Kind::kLeave, event);
    }

    void Return(const ReplayEvent& event) {
        if (!gone) return;
        gone = false;
        Step(ReplayStep::Kind::kReturn, event);
    }

    void Step(ReplayStep::Kind kind, const ReplayEvent& event) {
        ReplayStep step;
        step.kind = kind;
        step.port = event.port;
        step.ms = event.ms;
        step.after = script.sent.size();
        step.afterClose = kind == ReplayStep::Kind::kLeave && event.kind == Kind::kClosed;
        script.steps.push_back(step);
    }

    void Sent(const ReplayEvent& event) {
        for (uint8_t byte : event.bytes) {
            if (challenges.TakeChallenge()) {
                script.challenges.push_back(script.sent.size());
                challengeUnanswered = script.sent.size();
            }
            script.sent.push_back(byte);
            script.sentLine.push_back(event.line);
            script.sentMs.push_back(event.ms);
        }
    }

    // The radio echoes every byte at once and answers only after the echoes
    // of what it answers: while echoes are owed, a byte is the next echo.
    void Received(const ReplayEvent& event) {
        for (uint8_t byte : event.bytes) {
            ReplayStep step;
            if (echoed < script.sent.size()) {
                step.output.echo = true;
                step.output.of = echoed;
                step.output.change = static_cast<uint8_t>(byte ^ script.sent[echoed]);
                ++echoed;
            } else {
                step.output.byte = byte;
                step.output.after = script.sent.size();
                const int64_t since =
                    script.sentMs.empty() ? session.events.front().ms : script.sentMs.back();
                step.output.delayMs = event.ms - since;
                step.output.challengeAt = challengeUnanswered;
                challengeUnanswered.reset();
                challenges.Answer(byte);
            }
            script.steps.push_back(step);
        }
    }

    const ReplaySession& session;
    ReplayScript script;
    ChallengeFinder challenges;
    std::optional<uint64_t> challengeUnanswered;
    std::optional<ReplayEvent> closedAt;  // the updater's close, while its port stays closed
    uint64_t echoed = 0;
    bool gone = false;
    bool restarting = false;
};

}  // namespace

ReplayScript MakeReplayScript(const ReplaySession& session) {
    return ScriptMaker(session).Make();
}

uint8_t FirstScramblerKey(uint8_t kind, uint8_t challenge) {
    return static_cast<uint8_t>((kind ^ challenge) + kScramblerSeed);
}

}  // namespace sim
