/*
 * Lays text out for a number of display columns, breaking only at blanks. WrapLine handles a
 * single line and recentres, keeps or refills it; WrapText applies it to each line of a text, and
 * WrapPrompt builds on that for questions. Refilling splits the line into words and joins those
 * that must stay together. FitOneLine stands apart: it shortens instead of wrapping. A word wider
 * than the line is left whole by the wrapping.
 */
#include "cli/TextWrap.h"

#include <algorithm>

#include "cli/DisplayWidth.h"

namespace cli {
namespace {

constexpr std::size_t kCentredIndent = 2;
constexpr std::string_view kCut = "...";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The views point into text, so they are valid only as long as its characters are.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && IsBlank(text[at])) ++at;
        std::size_t end = at;
        while (end < text.size() && !IsBlank(text[end])) ++end;
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

// No break after this word: a count belongs to what it counts, and an
// approximation to its amount.
bool HoldsNext(std::string_view word) {
    if (word == "approx." || word == "(approx.") return true;
    return !word.empty() &&
           std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The words joined into the pieces that must stay on one line; a piece wider
// than the line falls back to its words.
std::vector<std::string> Pieces(const std::vector<std::string_view>& words, int columns) {
    std::vector<std::string> pieces;
    std::size_t i = 0;
    while (i < words.size()) {
        // The hold chains from word to word: in "approx. 5 minutes" the first word holds "5" and
        // "5" holds "minutes", which makes one piece.
        std::size_t end = i + 1;
        while (end < words.size() && HoldsNext(words[end - 1])) ++end;
        std::string piece(words[i]);
        for (std::size_t k = i + 1; k < end; ++k) piece.append(" ").append(words[k]);
        // A single word is accepted at any width, as there is nothing left to split it into.
        if (DisplayWidth(piece) <= columns || end == i + 1) {
            pieces.push_back(std::move(piece));
        } else {
            for (std::size_t k = i; k < end; ++k) pieces.emplace_back(words[k]);
        }
        i = end;
    }
    return pieces;
}

}  // namespace

std::vector<std::string> WrapLine(std::string_view line, int width) {
    if (width <= 0) {
        std::string_view kept = line;
        while (!kept.empty() && IsBlank(kept.back())) kept.remove_suffix(1);
        return {std::string(kept)};
    }
    const int columns = width;
    const std::string_view text = Trimmed(line);
    if (text.empty()) return {std::string()};
    const int textWidth = DisplayWidth(text);
    // Two leading blanks mark a centred line. "  OK" at width 10 has a text width of 2 and gets
    // (10 - 2) / 2 = 4 blanks in front.
    const bool centred = line.size() > kCentredIndent && IsBlank(line[0]) && IsBlank(line[1]);
    if (centred && textWidth <= columns)
        return {std::string(static_cast<std::size_t>((columns - textWidth) / 2), ' ') +
                std::string(text)};
    // A line that fits keeps its own spacing (columns of a table, an indent).
    std::string_view kept = line;
    while (!kept.empty() && IsBlank(kept.back())) kept.remove_suffix(1);
    // A centred line that gets here is too wide to centre, so it is refilled from the left margin.
    if (!centred && DisplayWidth(kept) <= columns) return {std::string(kept)};

    std::vector<std::string> lines;
    std::string current;
    int currentWidth = 0;
    for (std::string& piece : Pieces(Words(text), columns)) {
        const int pieceWidth = DisplayWidth(piece);
        // The 1 is the joining space: with 10 columns and 6 used, a piece of 3 just fits and a
        // piece of 4 starts a new line. The empty check keeps an over-wide piece from leaving a
        // blank line before it.
        if (!current.empty() && currentWidth + 1 + pieceWidth > columns) {
            lines.push_back(std::move(current));
            current.clear();
            currentWidth = 0;
        }
        if (!current.empty()) {
            current += ' ';
            ++currentWidth;
        }
        current += piece;
        currentWidth += pieceWidth;
    }
    // The text is not blank here, so there is always a last line to add.
    lines.push_back(std::move(current));
    return lines;
}

// Each line comes out with a line end, even a last one that had none: "a\nb" becomes "a\nb\n".
// Empty text stays empty.
std::string WrapText(std::string_view text, int width) {
    std::string wrapped;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        for (const std::string& piece : WrapLine(line, width)) wrapped += piece + '\n';
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return wrapped;
}

std::string WrapPrompt(std::string_view prompt, int width) {
    // A width of 1 is not reduced, since 0 would switch wrapping off.
    std::string wrapped = WrapText(prompt, width > 1 ? width - 1 : width);  // room for the cursor
    if (!wrapped.empty() && wrapped.back() == '\n') wrapped.pop_back();
    // Wrapping strips trailing blanks, so one is put back to separate the typed answer from the
    // prompt.
    if (!prompt.empty() && IsBlank(prompt.back())) wrapped += ' ';
    return wrapped;
}

std::string FitOneLine(std::string_view line, int width) {
    if (DisplayWidth(line) <= width) return std::string(line);
    const int room = width - static_cast<int>(kCut.size());
    // With 3 columns or fewer the dots leave no room for text, so the line is cut without them.
    if (room <= 0) return std::string(FirstColumns(line, width));
    std::string_view head = FirstColumns(line, room);
    const std::size_t blank = head.find_last_of(' ');
    // Cutting back to the last blank avoids half a word: "Writing the plan" at width 12 has room
    // for 9, "Writing t", and becomes "Writing...". A blank at position 0 is not used, as it would
    // leave nothing but the dots.
    if (blank != std::string_view::npos && blank > 0) head = Trimmed(head.substr(0, blank));
    return std::string(head) + std::string(kCut);
}

}  // namespace cli
