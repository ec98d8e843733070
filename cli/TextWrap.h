#pragma once
#include <string>
#include <string_view>
#include <vector>

// Text laid out for a terminal of a given width, the one rule for every line
// the terminal program prints. Widths are display columns, not bytes.
namespace cli {

// The width when the output is not a terminal, or the terminal cannot tell.
inline constexpr int kDefaultWidth = 80;

// One line of text as lines of at most `width` columns, broken at blanks (a
// line that fits is kept as it is); a word longer than the width stands whole
// on a line of its own. A number stays with the word after it and "approx."
// with what follows, so that "approx. 9 minutes" is never torn apart when it
// fits on a line. A line that begins with two or more blanks is a centred
// heading and is centred for the width instead. An empty line stays one empty
// line. A width of 0 or less leaves the line as it is.
std::vector<std::string> WrapLine(std::string_view line, int width);

// Every line of a text wrapped, each ending in '\n'.
std::string WrapText(std::string_view text, int width);

// A question wrapped like a text, whose last line is left open for the
// answer: no line end after it, and the blank that ends the question kept.
std::string WrapPrompt(std::string_view prompt, int width);

// A line redrawn in place must never wrap: the line cut to `width` columns
// at its last blank that leaves room for "...", or between characters when
// there is none.
std::string FitOneLine(std::string_view line, int width);

}  // namespace cli
