#pragma once
#include <string>

// What the writing screens tell beyond their message, phase by phase: an
// area being written, an area just written (the radio takes it), the radio
// restarting after areas 1 and 4, and the connection made again after it.
// A front end shows the phase's words for the whole phase and announces each
// new phase once.
enum class WritingPhase { kNone, kWriting, kAreaWritten, kRestarting, kConnecting };

class WritingPhases {
  public:
    // A screen was shown: a writing screen starts its area's writing phase,
    // any other ends the phases.
    void ScreenShown(int screen);
    // After each step: true when the phase changed (then announce Phase()).
    bool Update(int sequenceState);
    WritingPhase Phase() const { return phase; }
    int Area() const { return area; }

  private:
    WritingPhase phase = WritingPhase::kNone;
    int area = 0;
};

// The screens that only wait for the radio's connection (2 and 5).
bool ConnectingScreen(int screen);

// A phase's words for the status line: "ZQ-5310 restarting", "Connecting to
// the ZQ-5310", "CONTROLLER CPU written"; "" for the writing phase, whose line
// shows the percentage and the time left instead.
std::string WritingPhaseText(WritingPhase phase, int area);
