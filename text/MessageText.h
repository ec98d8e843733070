#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Pure text helpers for showing catalogue lines, shared by every front end.

// Placeholder for the estimated writing time in whole minutes.
inline constexpr std::string_view kWriteTimePlaceholder = "[%WRTIME%]";

// Replaces the first case-sensitive occurrence of pattern; false (text unchanged) when there is
// none. An empty pattern never matches.
bool ReplaceFirst(std::string& text, std::string_view pattern, std::string_view replacement);

// A catalogue line as shown: with minutesText, its first placeholder takes the minutes, and
// "minutes" becomes "minute" when the minutes read as the number 1. Without, the line as is.
std::string SubstituteMinutes(std::string_view line, std::optional<std::string_view> minutesText);

// The display lines of a text: split at CR LF (a lone LF or CR breaks too, so no control
// character reaches a display). An empty text is one empty line.
std::vector<std::string> SplitLines(std::string_view text);
