#pragma once
#include <string>
#include <string_view>

// Text from outside as a terminal, a log or a window may show it. A device
// names itself, so its text could otherwise retitle a terminal, clear it, move
// the cursor back over a line or turn the direction of what follows.
namespace text {

// Control characters: C0, DEL, C1, the marks that turn the direction of text
// and the line and paragraph separators.
bool IsHiddenControl(char32_t c);

// `text` with every control character and every byte that is not UTF-8
// written as \xHH, one for each of its bytes ("\x1b" for ESC, "\xc2\x9b" for
// CSI); all else is kept as it is. What it gives is left unchanged by it, so
// a text made visible twice reads the same.
std::string VisibleText(std::string_view text);

}  // namespace text
