#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "base/TickClock.h"
#include "cli/ProgressLine.h"

namespace cli {

// One line per radio, each led by the radio's serial number. On a terminal
// the lines are a block redrawn in place; otherwise a radio's line is printed
// again whenever it moves on by a tenth or says something new.
class ProgressBlock {
  public:
    // width: the terminal's columns, which no line reaches (0: no limit).
    ProgressBlock(std::ostream& out, bool terminal, const TickClock& clock, int width = 0);

    void AddRadio(const std::string& serial);
    // The area being written by radio `index`.
    void ShowProgress(std::size_t index, const AreaProgress& p);
    // What radio `index` does when it writes no area ("restarting", "completed").
    void ShowStatus(std::size_t index, const std::string& status);
    // On a terminal, redraws the block when a redraw is due.
    void Draw();
    // Ends the block so that other text can follow; the next draw starts a new one.
    void Close();
    // The terminal's new width. A narrower terminal may have wrapped the lines
    // drawn, so the block is not redrawn over them but starts anew below.
    void SetWidth(int columns);

  private:
    struct Line {
        std::string prefix;
        int area = 0;
        TimeLeft timeLeft;
        SteadyTotal steady;
        int lastTenth = -1;
        std::string text;
        AreaProgress shown;  // what `text` says, while an area is written
    };
    void Print(Line& line);
    void DrawLines();
    // The columns left for a line's text after its prefix; 0: no limit.
    int TextColumns(const Line& line) const;

    std::ostream& out;
    bool terminal;
    const TickClock& clock;
    int width;
    std::vector<Line> lines;
    std::size_t drawnLines = 0;
    bool changed = false;
    uint32_t lastDraw = 0;
};

}  // namespace cli
