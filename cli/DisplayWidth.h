#pragma once
#include <string>
#include <string_view>

// How many terminal columns UTF-8 text takes.
namespace cli {

// Columns of the text: one per character, two for East Asian wide ones, none
// for combining marks, control characters and colour sequences (ESC [ ... m).
// A byte that does not begin a valid UTF-8 sequence counts as one column.
int DisplayWidth(std::string_view text);

// The longest start of text that takes at most `columns`, cut between characters.
std::string_view FirstColumns(std::string_view text, int columns);

}  // namespace cli
