#pragma once
#include <string>

// Why an area was not opened because the record of unfinished areas could not
// be saved, and what the user can do, in plain words for the line that both
// front ends show with the failure; "" when there is no such reason.
std::string RecordFailureText(const std::string& reason);
