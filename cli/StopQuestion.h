#pragma once
#include <string>
#include <string_view>

// What Ctrl+C asks while an area is being written, for one radio or a shelf of
// them, and the one rule its answer is read by: the prompt says "type yes to
// stop, or press Enter to go on", and only that word stops a half-written radio.
namespace cli {

enum class StopAnswer { kStop, kGoOn };

// "yes" in any case, with white space around it, stops; anything else goes on.
StopAnswer ReadStopAnswer(std::string_view line);

// The warning before the question; `area` names the area being written of the
// one radio, "" when it is not known.
std::string StopWarning(std::string_view area);
std::string StopWarningForEveryRadio();

inline constexpr std::string_view kStopPrompt =
    "Stop the update anyway? Type yes to stop, or press Enter to go on: ";
inline constexpr std::string_view kStopEveryRadioPrompt =
    "Stop the update of every radio? Type yes to stop, or press Enter to go on: ";
// A second Ctrl+C while the question waits.
inline constexpr std::string_view kStopPromptAgain =
    "The update goes on unless you type yes and press Enter: ";
inline constexpr std::string_view kGoingOn = "The update goes on.";
inline constexpr std::string_view kNoAnswerGoingOn = "No answer: the update goes on.";

}  // namespace cli
