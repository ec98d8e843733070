#include "cli/TerminalFlow.h"

#include <iostream>

#include "cli/StopQuestion.h"
#include "cli/TextWrap.h"
#include "firmware/BuiltInImages.h"
#include "flow/PortFailureText.h"
#include "flow/RecordFailureText.h"
#include "flow/ResultTable.h"
#include "flow/TerminationText.h"
#include "flow/TestImageGate.h"
#include "flow/clsEnviron.h"
#include "platform/OpenDiagnosis.h"
#include "sequence/SeqResult.h"
#include "text/MessageCatalogue.h"
#include "text/SleepGuardText.h"

namespace cli {
namespace {

// A failure screen's log without the byte trace cannot be played again.
constexpr char kTraceAdvice[] =
    "For a report, run the same command again with --trace: its session log then holds "
    "every byte to and from the radio, so that the run can be played again.";

constexpr char kBell = '\a';

}  // namespace

TerminalFlow::TerminalFlow(Parts p, std::ostream& o, Look l)
    : parts(std::move(p)),
      out(o),
      look(l),
      progress(o, l.terminal, parts.progressClock, l.terminal ? l.width : 0),
      screenFlow(parts.seq, BorrowedFinder(parts.portSearch), RunAtOnce(), parts.environment,
                 parts.clock, *this),
      stop(o, l.width) {}

void TerminalFlow::Begin() {
    ShowScreenNumber(flow::kScreenCaution, false);
}

void TerminalFlow::Tick() {
    if (finished) return;
    screenFlow.PollPortSearch();
    screenFlow.DispatchStepResult();
    if (finished) return;
    radioTouched = radioTouched || parts.seq.IsWriting();
    if (stopAfterArea && !screenFlow.AreaBeingWritten()) {
        progress.Close();
        out << '\n' << flow::kTerminatedAtAreaEndText << '\n' << std::flush;
        Finish(kExitInterrupted);
        return;
    }
    TellSleepFailure();
    SayNotes();
    ShowProgress();
    TryFirstButton();
}

// What the question is about, as the plan of several radios says it.
void TerminalFlow::SayAreasToWrite() {
    std::string names;
    for (int area : parts.seq.AreasToWrite()) {
        if (!names.empty()) names += ", ";
        names += AreaName(area);
    }
    if (!names.empty()) Say("The update writes " + names + ".");
}

// Text from here on is wrapped to the new width, and the progress line follows.
void TerminalFlow::Resized(int columns) {
    if (!look.terminal) return;
    look.width = columns;
    progress.SetWidth(columns);
    stop.SetWidth(columns);
}

void TerminalFlow::SayNotes() {
    if (notes == nullptr) return;
    const std::vector<std::string> lines = notes->Take();
    if (lines.empty()) return;
    progress.Close();
    for (const std::string& line : lines) Say(line);
    out << std::flush;
}

// Said between the progress lines, as the rest, never across one.
void TerminalFlow::TellSleepFailure() {
    if (sleepGuard == nullptr) return;
    const std::optional<std::string> failure = sleepGuard->TakeFailure();
    if (!failure) return;
    progress.Close();
    Say(CannotHoldSleepText(*failure));
    out << std::flush;
}

// -q leaves out every screen before the end that asks nobody anything.
bool TerminalFlow::Quiet(int screen) const {
    return look.quiet && screen < flow::kFirstEndScreen && (look.assumeYes || !ScreenAsks(screen));
}

void TerminalFlow::ShowScreenNumber(int screen, bool withMinutes) {
    progress.Close();
    currentScreen = screen;
    // A new screen takes the place of whatever the old one asked.
    question = Question::kNone;
    stop.Drop();
    firstButtonPressed = false;
    std::string minutes;
    if (withMinutes) minutes = flow::MinutesText(parts.seq.TotalWriteSeconds());
    // A record that cannot be saved shows its own advice and no Retry, which cannot help.
    const bool recordFailed = IsRecordFailureScreen(screen, parts.seq.RecordFailure());
    const MessageScreen shape =
        recordFailed ? RecordFailureScreen(screen) : ScreenOrDefault(screen);
    if (!Quiet(screen)) {
        out << '\n';
        if (screen == flow::kScreenPlan) SayAreasToWrite();
        for (const std::string& line : ScreenLines(
                 shape, withMinutes ? std::optional<std::string_view>(minutes) : std::nullopt,
                 look.colour, look.width))
            out << line << '\n';
        ShowScreenNotes(screen);
        out << std::flush;
    }
    if (recordFailed)
        Finish(ExitCodeForScreen(screen));
    else if (ScreenAsks(screen))
        Ask();
    else if (AutomaticChoice(screen) == Choice::kFirst)
        // A screen with OK alone has nothing to ask: OK ends the program as
        // soon as the window's button would be enabled.
        firstButtonPressed = true;
}

// What the catalogue's screen cannot know: why the port failed, why the radio
// was refused, and that the plan would write test images.
void TerminalFlow::ShowScreenNotes(int screen) {
    std::string note;
    if (screen == flow::kScreenPortAccess)
        note = PortFailureText(platform::NameHolder(parts.seq.LastOpenFailure()));
    if (screen == flow::kScreenCannotUpdate) note = screenFlow.RefusalReason();
    const bool plan = screen == flow::kScreenDowngrade || screen == flow::kScreenPlan;
    if (plan && gate != nullptr && gate->Synthetic()) note = kSyntheticImagesNote;
    if (!note.empty()) Say(note);
    if (const std::string leftOut = screenFlow.LeftOutNote(screen); !leftOut.empty()) Say(leftOut);
    if (const std::string reason = RecordFailureText(parts.seq.RecordFailure()); !reason.empty())
        Say(reason);
    if (const std::string log = screenFlow.LogNote(screen); !log.empty()) Say(log);
    if (screenFlow.TraceAdvised(screen)) Say(kTraceAdvice);
}

void TerminalFlow::Say(std::string_view text) {
    out << WrapText(text, look.width);
}

void TerminalFlow::Prompt(std::string_view text) {
    out << WrapPrompt(text, look.width) << std::flush;
}

void TerminalFlow::Ask() {
    const std::string prompt = ChoicePrompt(currentScreen);
    if (look.assumeYes || inputClosed) {
        const Choice choice =
            look.assumeYes ? AutomaticChoice(currentScreen) : ChoiceAtEndOfInput(currentScreen);
        const MessageScreen s = ScreenOrDefault(currentScreen);
        if (!Quiet(currentScreen))
            out << prompt << (choice == Choice::kFirst ? s.firstCaption : s.secondCaption)
                << (look.assumeYes ? " (--yes)" : " (end of input)") << '\n'
                << std::flush;
        Choose(choice);
        return;
    }
    Prompt(prompt);
    question = Question::kScreen;
}

void TerminalFlow::Answer(std::string_view line) {
    if (finished) return;
    if (stop.Asking()) {
        if (stop.Answer(line) == StopAnswer::kGoOn) return;
        Say("Update stopped. The port is closed.");
        out << std::flush;
        Finish(kExitInterrupted);
        return;
    }
    if (question != Question::kScreen) return;
    const Choice choice = ReadChoice(currentScreen, line);
    if (choice == Choice::kNone) {
        Prompt(ChoicePrompt(currentScreen));
        return;
    }
    question = Question::kNone;
    Choose(choice);
}

void TerminalFlow::InputClosed() {
    inputClosed = true;
    if (finished) return;
    if (stop.Asking()) {
        stop.InputClosed();
    } else if (question == Question::kScreen) {
        out << '\n';
        question = Question::kNone;
        Ask();
    }
}

void TerminalFlow::Choose(Choice choice) {
    if (choice == Choice::kSecond) {
        ExitButton();
    } else if (choice == Choice::kFirst) {
        firstButtonPressed = true;
        // Tried at once so that a ready sequence needs no further tick; otherwise the press stays
        // pending and Tick tries again.
        TryFirstButton();
    }
}

// The agreement belongs to its own screen, which the sequence does not gate;
// every other first button waits until the sequence can take it.
void TerminalFlow::TryFirstButton() {
    if (!firstButtonPressed || finished) return;
    if (currentScreen == flow::kScreenCaution) {
        firstButtonPressed = false;
        ShowScreenNumber(flow::kScreenConnect, false);
        return;
    }
    if (!screenFlow.FirstButtonWorks()) return;
    // Cleared before confirming: if that leads to a new screen with a lone button,
    // ShowScreenNumber sets the flag again and that press must survive.
    firstButtonPressed = false;
    ConfirmScreen();
}

void TerminalFlow::ConfirmScreen() {
    screenFlow.ConfirmScreen(currentScreen);
}

void TerminalFlow::CloseOnConfirm() {
    Finish(ExitCodeForScreen(currentScreen));
}

void TerminalFlow::ExitButton() {
    if (flow::ExitSendsFarewell(currentScreen)) parts.seq.SendExitByte();
    Finish(ExitCodeForScreen(currentScreen));
}

// The screen counts as well as the sequence, so an interruption on a writing screen asks first
// even at a moment when IsWriting is false.
bool TerminalFlow::WritingUnderway() const {
    return parts.seq.IsWriting() || flow::InWritingScreen(currentScreen);
}

void TerminalFlow::ShowProgress() {
    if (look.quiet) return;
    if (stop.Asking()) return;  // the question keeps the last line
    if (!flow::InWritingScreen(currentScreen) || !parts.seq.IsWriting()) return;
    // An area's units are counted once its version is answered; before that
    // they are still the last area's.
    if (parts.seq.State() <= kStVersionWait) return;
    const Units units = parts.units ? parts.units() : Units{};
    progress.Show({parts.seq.CurrentArea(), parts.seq.Progress(), units.done, units.total});
}

void TerminalFlow::Interrupt() {
    if (finished) return;
    if (parts.seq.State() == flow::kRestartWaitState) {
        progress.Close();
        out << '\n';
        Say("Interrupted. The ZQ-5310 is between areas and nothing is being written now: run "
            "the update again later and it goes on with the areas still to write.");
        out << std::flush;
        Finish(kExitInterrupted);
        return;
    }
    if (!WritingUnderway()) {
        progress.Close();
        out << "\nInterrupted.\n" << std::flush;
        Finish(kExitInterrupted);
        return;
    }
    if (stop.Asking()) {
        stop.AskAgain();
        return;
    }
    AskStopWriting();
}

// Nobody is left to answer: the run stops as on SIGTERM.
void TerminalFlow::HangUp() {
    inputClosed = true;
    Terminate();
}

void TerminalFlow::Terminate() {
    if (finished) return;
    if (!screenFlow.AreaBeingWritten()) {
        progress.Close();
        out << '\n' << flow::kTerminatedText << '\n' << std::flush;
        Finish(kExitInterrupted);
        return;
    }
    stop.Drop();
    stopAfterArea = true;
}

void TerminalFlow::AskStopWriting() {
    progress.Close();
    const StopQuestion::Words words{
        StopWarning(AreaName(parts.seq.CurrentArea())),
        "There is no keyboard to confirm with: the update stops at the end of this area.",
        kStopPrompt};
    if (!stop.Ask(words, !inputClosed)) stopAfterArea = true;
}

void TerminalFlow::Beep() {
    if (look.terminal) out << kBell << std::flush;
}

// A radio left between its first written area and the end is not "not found"
// or "declined" to a script: it needs the update again.
void TerminalFlow::Finish(int code) {
    code = ExitCodeAfterRecord(code, parts.seq.RecordFailure());
    if (radioTouched && code != kExitDone && code != kExitInterrupted &&
        code != kExitRecordNotSaved)
        code = kExitUpdateFailed;
    progress.Close();
    question = Question::kNone;
    stop.Drop();
    finished = true;
    exitCode = code;
}

}  // namespace cli
