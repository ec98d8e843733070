/*
 * Prepares catalogue text for display by substituting the writing time and by splitting at line
 * breaks. The functions keep no state between calls and return or edit strings the caller owns.
 */
#include "text/MessageText.h"

#include <charconv>

namespace {

// The whole text must parse, so "1" and "01" count as one, while "", "1 " and "11" do not.
bool ReadsAsOne(std::string_view decimal) {
    int value = 0;
    const char* end = decimal.data() + decimal.size();
    auto [stop, error] = std::from_chars(decimal.data(), end, value);
    return error == std::errc() && stop == end && value == 1;
}

}  // namespace

bool ReplaceFirst(std::string& text, std::string_view pattern, std::string_view replacement) {
    if (pattern.empty()) return false;
    const std::size_t at = text.find(pattern);
    if (at == std::string::npos) return false;
    text.replace(at, pattern.size(), replacement);
    return true;
}

std::string SubstituteMinutes(std::string_view line, std::optional<std::string_view> minutesText) {
    std::string shown(line);
    if (!minutesText) return shown;
    ReplaceFirst(shown, kWriteTimePlaceholder, *minutesText);
    if (ReadsAsOne(*minutesText)) ReplaceFirst(shown, "minutes", "minute");
    return shown;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        pieces.emplace_back(text.substr(from, i - from));
        // Steps over the LF of a CR LF pair, which would otherwise add an empty piece.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        from = i + 1;
    }
    pieces.emplace_back(text.substr(from));
    return pieces;
}
