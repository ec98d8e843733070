#pragma once
#include <ostream>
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

// The question's course, the same for one radio and for a shelf: asked at
// Ctrl+C while an area is being written, asked again at a second Ctrl+C, read
// by the one rule, and given up when the keyboard goes. It prints; its owner
// decides what a stop does.
class StopQuestion {
  public:
    struct Words {
        std::string warning;          // what a stop would leave behind
        std::string_view noKeyboard;  // why the stop comes at the area's end instead
        std::string_view prompt;
    };

    // `width`: columns to wrap to; 0 leaves the texts as they are.
    StopQuestion(std::ostream& o, int w) : out(o), width(w) {}

    // Ctrl+C while an area is being written. False when there is no keyboard
    // to answer with: the owner then stops at the end of the area.
    bool Ask(const Words& words, bool keyboard);
    // Ctrl+C again while the question waits: one Ctrl+C more never stops.
    void AskAgain();
    bool Asking() const { return asking; }
    // A line typed while asking: kStop for the owner to act on; on kGoOn the
    // user has been told.
    StopAnswer Answer(std::string_view line);
    // The keyboard went while asking: the update goes on.
    void InputClosed();
    // Something else took the question's place (a signal, a screen, the end).
    void Drop() { asking = false; }
    // The terminal was resized: later texts wrap to its new width.
    void SetWidth(int columns) { width = columns; }

  private:
    void Say(std::string_view text);
    void Prompt(std::string_view text);

    std::ostream& out;
    int width;
    bool asking = false;
};

}  // namespace cli
