#pragma once
// An instant inside an area as the radio sees it: `frames` write frames into
// the next opening of `area` after the watch began.
#include "sim/VirtualRadio.h"

namespace trust {

class AreaInstant {
  public:
    AreaInstant(const sim::RadioReport& before, int area, int frames);
    // Fed with the radio's report as the run goes; true from the instant on.
    bool Reached(const sim::RadioReport& now);
    // The area ended before the instant came (the run was too quick for the watch).
    bool Missed() const { return missed; }

  private:
    std::size_t selectsBefore;
    std::size_t writtenBefore;
    int area;
    int frames;
    long framesAtOpening = -1;
    bool missed = false;
};

}  // namespace trust
