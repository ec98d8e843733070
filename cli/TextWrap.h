#pragma once
#include <string>
#include <string_view>
#include <vector>

// Text laid out for a terminal of a given width.
namespace cli {

// The width when the output is not a terminal, or the terminal cannot tell.
inline constexpr int kDefaultWidth = 80;

// One line of text as lines of at most `width` columns, broken at blanks (a
// line that fits is kept as it is); a word longer than the width stands whole
// on a line of its own. A line that
// begins with two or more blanks is a centred heading and is centred for the
// width instead. An empty line stays one empty line.
std::vector<std::string> WrapLine(std::string_view line, int width);

// Every line of a text wrapped, each ending in '\n'.
std::string WrapText(std::string_view text, int width);

}  // namespace cli
