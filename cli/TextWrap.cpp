#include "cli/TextWrap.h"

#include <algorithm>

namespace cli {
namespace {

constexpr std::size_t kCentredIndent = 2;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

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

}  // namespace

std::vector<std::string> WrapLine(std::string_view line, int width) {
    const auto columns = static_cast<std::size_t>(std::max(width, 1));
    const std::string_view text = Trimmed(line);
    if (text.empty()) return {std::string()};
    const bool centred = line.size() > kCentredIndent && IsBlank(line[0]) && IsBlank(line[1]);
    if (centred && text.size() <= columns)
        return {std::string((columns - text.size()) / 2, ' ') + std::string(text)};
    // A line that fits keeps its own spacing (columns of a table, an indent).
    std::string_view kept = line;
    while (!kept.empty() && IsBlank(kept.back())) kept.remove_suffix(1);
    if (!centred && kept.size() <= columns) return {std::string(kept)};

    std::vector<std::string> lines;
    std::string current;
    for (const std::string_view word : Words(text)) {
        if (!current.empty() && current.size() + 1 + word.size() > columns) {
            lines.push_back(std::move(current));
            current.clear();
        }
        if (!current.empty()) current += ' ';
        current += word;
    }
    lines.push_back(std::move(current));
    return lines;
}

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

}  // namespace cli
