#pragma once
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/TickClock.h"

// The progress of the area being written, as one line of terminal text.
namespace cli {

// The area's name as the messages give it: "MAIN CPU" for area 1 and so on;
// "" for a number that names no area.
std::string_view AreaName(int area);

// The sequence's progress at the end of an area.
inline constexpr int kMaxProgress = 255;

struct AreaProgress {
    int area = 0;
    int progress = 0;  // 0 to 255, as the sequence reports it
    int unitsDone = 0;
    int unitsTotal = 0;
};

// Percent of a progress value (0 to 255), rounded down, as the window's title shows it.
int PercentOf(int progress);

// "MAIN CPU  42%  1720/4101 blocks  1:07 left"; "--:--" while the time left is
// unknown. Within `width` columns (0: no limit) by leaving out the blocks, then
// the time, so that a line redrawn in place never wraps.
std::string ProgressText(const AreaProgress& p, std::optional<int> secondsLeft, int width = 0);

// The time left of one area from its pace so far: elapsed x (total - done) / done.
class TimeLeft {
  public:
    explicit TimeLeft(const TickClock& c) : clock(c) {}
    void Restart() { started = clock.Now(); }
    // None until a block is done and a second has passed: earlier paces mislead.
    std::optional<int> Estimate(int done, int total) const;

  private:
    const TickClock& clock;
    uint32_t started = 0;
};

// Keeps an area's block total as its first line showed it. The sequence drops
// from its total the blocks it finds need no writing (a system range equal to
// the image's) once it has compared them; the line counts those as done instead.
class SteadyTotal {
  public:
    void Restart() { total = 0; }
    AreaProgress Apply(AreaProgress p);

  private:
    int total = 0;
};

// Draws the progress of each area: on a terminal one line redrawn in place,
// otherwise a plain line at each tenth of the way.
class ProgressPrinter {
  public:
    // width: the terminal's columns, which the line never reaches.
    ProgressPrinter(std::ostream& out, bool terminal, const TickClock& clock, int width = 0);
    void Show(const AreaProgress& p);
    // Ends the area's line so that other text can follow; the area's pace and
    // block total go on with its next line (after a question, a message).
    void Close();
    bool Open() const { return shownArea != 0; }
    // The terminal's new width: the line in place is ended when it could no
    // longer be redrawn over (a narrower terminal may have wrapped it).
    void SetWidth(int columns);

  private:
    std::ostream& out;
    bool terminal;
    const TickClock& clock;
    int width;
    TimeLeft timeLeft;
    SteadyTotal steady;
    int shownArea = 0;
    int pacedArea = 0;  // the area the time left and the total were kept for
    std::string drawn;
    int lastTenth = -1;
    uint32_t lastDraw = 0;
};

}  // namespace cli
