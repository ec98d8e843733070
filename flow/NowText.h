#pragma once
#include <string>

// The time now as `format` of strftime has it, by UTC or by the local zone.
std::string NowText(const char* format, bool utc);
