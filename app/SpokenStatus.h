#pragma once
#include <cstdint>
#include <string>

#include "app/WritingPhases.h"

// What the window's status line tells a screen reader, and when. The sighted
// line shows where the writing stands at every tick; a listener is told each
// new phase once (an area's start, its end, a wait with about how long it
// takes), a long wait once more when it is half over, and the progress about
// every ten seconds, with the time left at most once a minute. Times are the
// window's clock's milliseconds.
class SpokenStatus {
  public:
    // The progress is said no oftener than this.
    static constexpr uint32_t kProgressEveryMs = 10000;
    // The time left joins the progress no oftener than this.
    static constexpr uint32_t kTimeLeftEveryMs = 60000;
    // A wait at least this long is told again when it is half over.
    static constexpr uint32_t kLongWaitMs = 10000;

    // An area's writing begins: its words, said as it arrives by the caller.
    void AreaBegins(uint32_t nowMs);
    // A wait begins that lasts about waitMs: its words.
    std::string WaitBegins(WritingPhase phase, int area, uint32_t nowMs, uint32_t waitMs);
    // An area is written and no wait follows: its words.
    std::string AreaEnds(int area);
    // Nothing more to tell (a screen that is not the writing's).
    void Stop() { kind = Kind::kNone; }

    // The listener came to the line and heard where the writing stands:
    // the next progress is ten seconds from now.
    void Heard(uint32_t nowMs, int progress);

    // What to say now, "" for nothing: while writing, the percentage (and the
    // time left) when its time has come; in a long wait, the reminder at half
    // time. timeLeft is "about 4 minutes left" or "" while it is not known.
    std::string Follow(uint32_t nowMs, int progress, const std::string& timeLeft);

    // How long until Follow may have words to say, in milliseconds; -1 when
    // nothing is due (a driver that sleeps must wake for the half time).
    int64_t DueInMs(uint32_t nowMs) const;

    // Where the writing stands, for a listener who comes to the line: "27
    // percent, about 4 minutes left".
    static std::string Standing(int progress, const std::string& timeLeft);

  private:
    enum class Kind { kNone, kWriting, kWait };
    Kind kind = Kind::kNone;
    WritingPhase waitPhase = WritingPhase::kNone;
    uint32_t sinceMs = 0;
    uint32_t waitMs = 0;
    bool reminded = false;
    int saidPercent = 0;
    uint32_t saidMs = 0;
    bool timeLeftSaid = false;
    uint32_t timeLeftMs = 0;
};
