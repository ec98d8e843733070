#include "cli/DisplayWidth.h"

#include <array>
#include <utility>

#include "text/Utf8.h"

namespace cli {
namespace {

constexpr char kEscape = '\x1b';

// Ranges of code points that a terminal draws two columns wide.
constexpr std::array<std::pair<char32_t, char32_t>, 11> kWide = {{
    {0x1100, 0x115F},
    {0x2E80, 0x303E},
    {0x3041, 0x33FF},
    {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},
    {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F},
    {0xFF00, 0xFF60},
    {0x1F300, 0x1FAFF},
}};

bool IsCombining(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200B;
}

int ColumnsOf(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || IsCombining(c)) return 0;
    if (c >= 0xFFE0 && c <= 0xFFE6) return 2;
    if (c >= 0x20000 && c <= 0x3FFFD) return 2;
    for (const auto& [first, last] : kWide)
        if (c >= first && c <= last) return 2;
    return 1;
}

// One character from the front of text: its code point and its length in
// bytes. A malformed sequence is taken as one byte of its own.
std::pair<char32_t, std::size_t> NextCharacter(std::string_view text) {
    const text::Utf8Character c = text::DecodeUtf8(text);
    return {c.valid ? c.code : U'?', c.length};
}

// The length of a colour sequence at the front of text; 0 when there is none.
std::size_t ColourSequence(std::string_view text) {
    if (text.size() < 2 || text[0] != kEscape || text[1] != '[') return 0;
    for (std::size_t i = 2; i < text.size(); ++i) {
        const char c = text[i];
        if (c == 'm') return i + 1;
        if (!((c >= '0' && c <= '9') || c == ';')) return 0;
    }
    return 0;
}

// Walks text character by character until it would pass `columns`; returns
// the bytes taken and their columns.
std::pair<std::size_t, int> Walk(std::string_view text, int columns) {
    std::size_t at = 0;
    int used = 0;
    while (at < text.size()) {
        if (const std::size_t colour = ColourSequence(text.substr(at)); colour > 0) {
            at += colour;
            continue;
        }
        const auto [c, length] = NextCharacter(text.substr(at));
        const int width = ColumnsOf(c);
        if (used + width > columns) break;
        used += width;
        at += length;
    }
    return {at, used};
}

}  // namespace

int DisplayWidth(std::string_view text) {
    constexpr int kNoLimit = 1 << 30;
    return Walk(text, kNoLimit).second;
}

std::string_view FirstColumns(std::string_view text, int columns) {
    return text.substr(0, Walk(text, columns < 0 ? 0 : columns).first);
}

}  // namespace cli
