#include "app/RecordFailureText.h"

std::string RecordFailureText(const std::string& reason) {
    if (reason.empty()) return {};
    return "The record of unfinished areas cannot be saved (" + reason +
           "), so the area was not opened and the radio keeps what it had. Free some space "
           "there, make the folder yours and writable, or set XDG_STATE_HOME to a folder "
           "that can be written, then run the update again.";
}
