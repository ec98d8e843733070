#include "flow/RecordFailureText.h"

namespace {

// The screens for a version the radio cannot take, areas 1 to 5.
constexpr int kFirstTransferScreen = 18;
constexpr int kLastTransferScreen = 22;

}  // namespace

std::string RecordFailureText(const std::string& reason) {
    if (reason.empty()) return {};
    return "The record of unfinished areas cannot be saved (" + reason +
           "), so the area was not opened and the radio keeps what it had. Free some space "
           "there, make the folder yours and writable, or set XDG_STATE_HOME to a folder "
           "that can be written, then run the update again.";
}

bool IsRecordFailureScreen(int screen, const std::string& recordFailure) {
    return !recordFailure.empty() && screen >= kFirstTransferScreen &&
           screen <= kLastTransferScreen;
}

MessageScreen RecordFailureScreen(int screen) {
    MessageScreen shown = ScreenOrDefault(screen);
    shown.lastLine = shown.firstLine;
    shown.firstCaption = "";
    shown.firstVisible = false;
    return shown;
}
