#include "cli/ScreenText.h"

#include <cctype>

#include "cli/TextWrap.h"
#include "flow/ResultTable.h"
#include "text/MessageCatalogue.h"
#include "text/MessageText.h"

namespace cli {
namespace {

constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kPlain = "\x1b[0m";
constexpr std::string_view kRetryCaption = "Retry";

// An empty answer has to be refused up front, because the loop would accept it as the start of any
// caption. For "Yes", "yE" matches, while "yess" is longer than the caption and does not.
bool StartsCaption(std::string_view caption, std::string_view answer) {
    if (answer.empty() || answer.size() > caption.size()) return false;
    for (std::size_t i = 0; i < answer.size(); ++i) {
        // std::tolower is defined only for unsigned char values and EOF, so bytes above 127 need
        // the cast.
        const auto a = static_cast<unsigned char>(answer[i]);
        const auto c = static_cast<unsigned char>(caption[i]);
        if (std::tolower(a) != std::tolower(c)) return false;
    }
    return true;
}

std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// "Yes" -> "[Y]es": the letter that is enough to answer.
std::string Marked(std::string_view caption) {
    if (caption.empty()) return {};
    // Appended piece by piece: "[" + std::string(...) trips a false overlap
    // warning inside std::string at -O3 with GCC 12.
    std::string marked = "[";
    marked += caption.front();
    marked += ']';
    marked += caption.substr(1);
    return marked;
}

}  // namespace

std::vector<std::string> ScreenLines(int screen, std::optional<std::string_view> minutesText,
                                     bool colour, int width) {
    return ScreenLines(ScreenOrDefault(screen), minutesText, colour, width);
}

std::vector<std::string> ScreenLines(const MessageScreen& s,
                                     std::optional<std::string_view> minutesText, bool colour,
                                     int width) {
    std::vector<std::string> lines;
    // Both ends are inclusive: equal numbers give one entry, and a lastLine below firstLine gives
    // none.
    for (int i = s.firstLine; i <= s.lastLine; ++i) {
        const MESSTRING entry = MessageAt(i);
        const bool red = colour && entry.color == kMessageRed;
        for (std::string& piece : SplitLines(SubstituteMinutes(entry.text, minutesText))) {
            // A line of blanks is an empty line on a terminal.
            if (Trimmed(piece).empty()) piece.clear();
            std::vector<std::string> shown{std::move(piece)};
            if (width > 0) shown = WrapLine(shown.front(), width);
            for (std::string& line : shown) {
                // Colour goes on after wrapping, so the escape bytes never count as columns, and
                // each line switches its own red off again.
                if (red && !line.empty())
                    lines.push_back(std::string(kRed) + line + std::string(kPlain));
                else
                    lines.push_back(std::move(line));
            }
        }
    }
    return lines;
}

bool ScreenAsks(int screen) {
    const MessageScreen s = ScreenOrDefault(screen);
    if (s.secondVisible) return true;
    if (!s.firstVisible) return false;
    // A lone first button is a question only if confirming it does something other than close the
    // window.
    return flow::ActionForConfirm(screen).kind != flow::ConfirmKind::kCloseWindow;
}

std::string ChoicePrompt(int screen) {
    const MessageScreen s = ScreenOrDefault(screen);
    std::string prompt;
    if (s.firstVisible) prompt += Marked(s.firstCaption);
    if (s.firstVisible && s.secondVisible) prompt += "/";
    if (s.secondVisible) prompt += Marked(s.secondCaption);
    return prompt + ": ";
}

Choice ReadChoice(int screen, std::string_view answer) {
    const MessageScreen s = ScreenOrDefault(screen);
    answer = Trimmed(answer);
    const bool first = s.firstVisible && StartsCaption(s.firstCaption, answer);
    const bool second = s.secondVisible && StartsCaption(s.secondCaption, answer);
    // Equal flags mean either no match or two. With captions "Cancel" and "Continue", "c" fits
    // both and gives kNone, while "ca" gives the first.
    if (first == second) return Choice::kNone;
    return first ? Choice::kFirst : Choice::kSecond;
}

Choice AutomaticChoice(int screen) {
    const MessageScreen s = ScreenOrDefault(screen);
    // The caption is compared exactly, case included. A screen whose only button is Retry falls
    // through to kNone.
    if (s.firstVisible && s.firstCaption != kRetryCaption) return Choice::kFirst;
    if (s.secondVisible) return Choice::kSecond;
    return Choice::kNone;
}

Choice ChoiceAtEndOfInput(int screen) {
    const MessageScreen s = ScreenOrDefault(screen);
    if (s.secondVisible) return Choice::kSecond;
    return s.firstVisible ? Choice::kFirst : Choice::kNone;
}

}  // namespace cli
