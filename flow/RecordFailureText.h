#pragma once
#include <string>

#include "text/MessageCatalogue.h"

// Why an area was not opened because the record of unfinished areas could not
// be saved, and what the user can do, in plain words for the line that both
// front ends show with the failure; "" when there is no such reason.
std::string RecordFailureText(const std::string& reason);

// The "cannot transfer" screens also end a run whose record could not be
// saved. Their advice ("Please check the connection.") and their Retry cannot
// help then: the folder must be fixed first. True for such a screen when
// recordFailure is not "".
bool IsRecordFailureScreen(int screen, const std::string& recordFailure);

// Such a screen as both front ends show it: its first line alone, which names
// the area, and Cancel alone; the reason from RecordFailureText goes below it.
MessageScreen RecordFailureScreen(int screen);
