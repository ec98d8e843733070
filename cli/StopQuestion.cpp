#include "cli/StopQuestion.h"

#include <cctype>

#include "cli/TextWrap.h"

namespace cli {
namespace {

std::string_view Trimmed(std::string_view line) {
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())))
        line.remove_prefix(1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.remove_suffix(1);
    return line;
}

}  // namespace

StopAnswer ReadStopAnswer(std::string_view line) {
    constexpr std::string_view kYes = "yes";
    const std::string_view word = Trimmed(line);
    if (word.size() != kYes.size()) return StopAnswer::kGoOn;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(word[i])) != kYes[i]) return StopAnswer::kGoOn;
    return StopAnswer::kStop;
}

std::string StopWarning(std::string_view area) {
    std::string warning = "The firmware is being written now";
    if (!area.empty()) warning.append(" (").append(area).append(")");
    warning +=
        ". If you stop, the firmware in the ZQ-5310 stays incomplete and the radio will not "
        "work until you turn its DC power supply OFF then ON and run the update again to "
        "completion.";
    return warning;
}

std::string StopWarningForEveryRadio() {
    return "The firmware is being written now. If you stop, the firmware of every ZQ-5310 "
           "being written stays incomplete and each of them will not work until you turn its "
           "DC power supply OFF then ON and run the update again to completion.";
}

bool StopQuestion::Ask(const Words& words, bool keyboard) {
    out << '\n';
    Say(words.warning);
    if (!keyboard) {
        Say(words.noKeyboard);
        out << std::flush;
        asking = false;
        return false;
    }
    Prompt(words.prompt);
    asking = true;
    return true;
}

void StopQuestion::AskAgain() {
    out << '\n';
    Prompt(kStopPromptAgain);
}

StopAnswer StopQuestion::Answer(std::string_view line) {
    asking = false;
    const StopAnswer answer = ReadStopAnswer(line);
    if (answer == StopAnswer::kGoOn) out << kGoingOn << '\n' << std::flush;
    return answer;
}

void StopQuestion::InputClosed() {
    if (!asking) return;
    asking = false;
    out << '\n';
    Say(kNoAnswerGoingOn);
    out << std::flush;
}

void StopQuestion::Say(std::string_view text) {
    out << WrapText(text, width);
}

void StopQuestion::Prompt(std::string_view text) {
    out << WrapPrompt(text, width) << std::flush;
}

}  // namespace cli
