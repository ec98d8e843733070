#include "app/WritingPhases.h"

#include "flow/ResultTable.h"
#include "text/AreaNames.h"

namespace {

// The sequence's states as the phases read them.
constexpr int kFirstConnectState = 6;  // opening the port again
constexpr int kLastConnectState = 11;  // the identification read, the plan
constexpr int kResetWaitState = 39;    // the radio takes the area just written

bool RestartsAfter(int area) {
    return area == 1 || area == 4;
}

}  // namespace

void WritingPhases::ScreenShown(int screen) {
    if (flow::InWritingScreen(screen)) {
        phase = WritingPhase::kWriting;
        area = screen - flow::kFirstWritingScreen + 1;
    } else {
        phase = WritingPhase::kNone;
        area = 0;
    }
}

bool WritingPhases::Update(int sequenceState) {
    if (phase == WritingPhase::kNone) return false;
    WritingPhase next = phase;
    if (sequenceState == kResetWaitState && RestartsAfter(area)) {
        next = WritingPhase::kRestarting;
    } else if (sequenceState == flow::kRestartWaitState) {
        // The radio is looked for again once its restart had its time.
        next = WritingPhase::kConnecting;
    } else if (sequenceState == kResetWaitState) {
        next = WritingPhase::kAreaWritten;
    } else if (sequenceState >= kFirstConnectState && sequenceState <= kLastConnectState &&
               (phase == WritingPhase::kRestarting || phase == WritingPhase::kConnecting)) {
        // Only after a restart: between other areas the link stays and the
        // new connection takes a moment too short to be told.
        next = WritingPhase::kConnecting;
    }
    if (next == phase) return false;
    phase = next;
    return true;
}

bool ConnectingScreen(int screen) {
    return screen == flow::kScreenConnecting || screen == flow::kScreenResuming;
}

std::string WritingPhaseText(WritingPhase phase, int area) {
    switch (phase) {
        case WritingPhase::kRestarting:
            return "ZQ-5310 restarting";
        case WritingPhase::kConnecting:
            return "Connecting to the ZQ-5310";
        case WritingPhase::kAreaWritten:
            return std::string(AreaName(area)) + " written";
        case WritingPhase::kNone:
        case WritingPhase::kWriting:
            break;
    }
    return "";
}
