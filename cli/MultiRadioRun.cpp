#include "cli/MultiRadioRun.h"

#include <algorithm>
#include <iostream>

#include "cli/ByteTrace.h"
#include "cli/CheckReport.h"
#include "cli/ExitCodes.h"
#include "cli/FixedPortFinder.h"
#include "cli/ScreenText.h"
#include "cli/StopQuestion.h"
#include "cli/TextWrap.h"
#include "firmware/BuiltInImages.h"
#include "flow/PortFailureText.h"
#include "flow/RecordFailureText.h"
#include "flow/RecordWords.h"
#include "flow/ResultTable.h"
#include "flow/TerminationText.h"
#include "flow/TestImageGate.h"
#include "platform/JournalRecord.h"
#include "platform/OpenDiagnosis.h"
#include "sequence/SeqResult.h"
#include "text/SleepGuardText.h"
#include "text/VisibleText.h"

namespace cli {
namespace {

// Without a group, the radios waiting for bytes are looked at every millisecond.
constexpr int64_t kPollWithoutGroupUs = 1000;

// Rows for serial numbers that were not found carry port 0 and so show "-".
std::string PortText(int port) {
    return port > 0 ? "COM" + std::to_string(port) : "-";
}

std::string_view MeaningOf(int code) {
    for (const ExitCodeRow& row : ExitCodeTable())
        if (row.code == code) return row.meaning;
    return {};
}

// The screen as plain text for an event's message: no colour, no blank lines, and the remaining
// lines joined without a line feed at the end.
std::string ScreenText(const MessageScreen& screen) {
    std::string text;
    for (const std::string& line : ScreenLines(screen, std::nullopt, false)) {
        if (line.empty()) continue;
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

std::string MissingSerialText(const std::string& serial) {
    return "No radio with the serial number " + serial + " was found.";
}

// A run that ends like this has something for the user to act on.
bool IsFailure(int code) {
    // An interrupted run (130) counts as a failure here, so it too ends with an error event. Codes
    // 0, 1 and 3 do not.
    return code != kExitDone && code != kExitWouldWrite && code != kExitDeclined;
}

// What a look found, for a script to match.
std::string CheckValue(int code) {
    switch (code) {
        case kExitDone:
            return "up_to_date";
        case kExitWouldWrite:
            return "update_needed";
        case kExitRefused:
            return "cannot_update";
        default:
            return "failed";
    }
}

// A record that cannot be saved shows its own advice and no Retry, which cannot help.
MessageScreen ShapeOf(int screen, const std::string& recordFailure) {
    return IsRecordFailureScreen(screen, recordFailure) ? RecordFailureScreen(screen)
                                                        : ScreenOrDefault(screen);
}

}  // namespace

MultiRadioRun::MultiRadioRun(Parts p, Choice c, std::ostream& o)
    : parts(p),
      choice(std::move(c)),
      out(o),
      progress(choice.quiet ? discarded : o, choice.terminal, p.clock, choice.width),
      stop(o, choice.width),
      searchTimer(p.clock),
      sleepGroup(p.noSleep != nullptr ? std::make_unique<SleepGuardGroup>(*p.noSleep) : nullptr) {}

MultiRadioRun::~MultiRadioRun() = default;

void MultiRadioRun::Begin() {
    ShowWarnings();
    Say(choice.check ? "Looking for the radios to check..."
                     : "Looking for the radios to update...");
    out << std::flush;
    // The timer starts with no wait, so the first look is not held back; only the later ones are
    // kSearchRetryMs apart.
    searchTriesLeft = flow::kSearchAttempts;
    searchTimer.Start(0);
}

void MultiRadioRun::Tick() {
    SayNotes();
    switch (phase) {
        case Phase::kSearching:
            Search();
            break;
        case Phase::kConnecting:
            TickRuns();
            if (phase != Phase::kConnecting || !AllPastThePlan()) break;
            if (choice.check)
                ShowCheckTables();
            else
                AskUpdate();
            break;
        case Phase::kAsking:
            TickRuns();
            break;
        case Phase::kWriting:
            TickRuns();
            TellSleepFailure();
            if (stopAfterArea) StopBetweenAreas();
            progress.Draw();
            if (std::all_of(runs.begin(), runs.end(), [](const auto& run) {
                    return run->GetStage() == RadioRun::Stage::kDone;
                }))
                FinishRuns();
            break;
        case Phase::kDone:
            break;
    }
}

// The earliest of the radios' wake-ups, and the first of their bytes: the loop
// waits on one descriptor, the group of every port waiting for bytes.
WakePlan MultiRadioRun::NextWake() {
    if (phase == Phase::kDone) return {};
    if (phase == Phase::kSearching)
        return WakePlan::After(parts.clock.RealUs(static_cast<uint32_t>(searchTimer.Remaining())));
    WakePlan plan;
    std::vector<int> waiting;
    for (const auto& run : runs) {
        const WakePlan next = run->NextWake();
        plan.NoLaterThan(next.timeoutUs);
        if (next.inputHandle >= 0) waiting.push_back(next.inputHandle);
    }
    // A lone port can be waited for directly; the group is needed only from two ports on.
    if (waiting.size() == 1) {
        plan.inputHandle = waiting.front();
    } else if (!waiting.empty()) {
        waitingRadios.Set(waiting);
        // Without a usable group handle the ports cannot be waited for together, so the wait is
        // kept short instead.
        if (waitingRadios.Handle() >= 0)
            plan.inputHandle = waitingRadios.Handle();
        else
            plan.NoLaterThan(kPollWithoutGroupUs);
    }
    return plan;
}

// Up to the search's usual attempts, until every radio asked for is there.
void MultiRadioRun::Search() {
    if (searchTimer.Remaining() > 0) return;
    std::vector<FoundRadio> present;
    if (choice.fixedPort > 0) {
        if (parts.search.FindRadioPort() > 0)
            present.push_back({choice.fixedPort, parts.search.RadioIdentity()});
    } else {
        present = parts.search.ListRadios();
    }
    LogSearch(present);
    TellLeftOut(parts.search.LeftOut());
    const std::vector<FoundRadio> chosen = Chosen(present);
    if (!SearchIsOver(chosen) && --searchTriesLeft > 0) {
        searchTimer.Start(flow::kSearchRetryMs);
        return;
    }
    for (const std::string& serial : choice.serials) {
        const bool found = std::any_of(chosen.begin(), chosen.end(), [&](const FoundRadio& r) {
            return SerialOfIdentity(r.identity) == serial;
        });
        if (!found &&
            std::find(missingSerials.begin(), missingSerials.end(), serial) == missingSerials.end())
            missingSerials.push_back(serial);
    }
    for (const std::string& serial : missingSerials) Say(MissingSerialText(serial));
    if (chosen.empty()) {
        if (parts.log != nullptr) parts.log->FailureShown();
        ShowScreen(ScreenOrDefault(flow::kScreenNoRadio), "");
        searchFailure = ScreenText(ScreenOrDefault(flow::kScreenNoRadio));
        Finish(kExitNoRadio);
    } else if (!choice.all && choice.serials.empty() && chosen.size() > 1) {
        if (parts.log != nullptr) parts.log->FailureShown();
        ShowScreen(ScreenOrDefault(flow::kScreenSeveralRadios), "");
        std::string pick = "Pick one with --serial, or take them all with --all. Connected:";
        for (std::size_t i = 0; i < chosen.size(); ++i)
            pick += (i == 0 ? " " : ", ") + ShownSerial(chosen[i].identity) + " on " +
                    PortText(chosen[i].port);
        pick += '.';
        Say(pick);
        out << std::flush;
        searchFailure = ScreenText(ScreenOrDefault(flow::kScreenSeveralRadios)) + "\n" + pick;
        Finish(kExitSeveralRadios);
    } else {
        StartRuns(chosen);
    }
}

// Without serial numbers every radio present is chosen. With them the order is that of the search,
// not of the command line, and radios that share a serial number are all taken.
std::vector<FoundRadio> MultiRadioRun::Chosen(const std::vector<FoundRadio>& present) const {
    if (choice.serials.empty()) return present;
    std::vector<FoundRadio> chosen;
    for (const FoundRadio& radio : present) {
        const std::string serial = SerialOfIdentity(radio.identity);
        if (std::find(choice.serials.begin(), choice.serials.end(), serial) != choice.serials.end())
            chosen.push_back(radio);
    }
    return chosen;
}

bool MultiRadioRun::SearchIsOver(const std::vector<FoundRadio>& chosen) const {
    // Without serial numbers there is no telling how many radios to wait for, so the first look
    // that finds one ends the search.
    if (choice.serials.empty()) return !chosen.empty();
    return std::all_of(choice.serials.begin(), choice.serials.end(), [&](const std::string& s) {
        return std::any_of(chosen.begin(), chosen.end(),
                           [&](const FoundRadio& r) { return SerialOfIdentity(r.identity) == s; });
    });
}

// Each run looks for its own radio again through its finder: by the fixed port and path, or by the
// identity the search gave, so that it does not pick up another connected radio.
std::unique_ptr<PortFinderDoor> MultiRadioRun::FinderFor(const FoundRadio& radio) {
    if (choice.fixedPort > 0)
        return std::make_unique<FixedPortFinder>(choice.fixedPort, choice.fixedPath,
                                                 choice.sysfsRoot);
    return std::make_unique<IdentityPortFinder>(parts.search, radio.identity);
}

// Logs every radio present, before the choice by serial number, so the log also shows those that
// were passed over.
void MultiRadioRun::LogSearch(const std::vector<FoundRadio>& present) {
    if (parts.log == nullptr) return;
    std::string text = "port search: " + std::to_string(present.size()) +
                       (present.size() == 1 ? " radio" : " radios");
    for (std::size_t i = 0; i < present.size(); ++i)
        text.append(i == 0 ? ": " : ", ")
            .append("\"" + present[i].identity + "\" on ")
            .append(PortText(present[i].port));
    parts.log->Note(text);
}

// Said once a run for each device: the search tries again, and the device stays.
void MultiRadioRun::TellLeftOut(const std::vector<text::LeftOutDevice>& devices) {
    for (const text::LeftOutDevice& device : devices) {
        if (std::find(leftOutTold.begin(), leftOutTold.end(), device) != leftOutTold.end())
            continue;
        leftOutTold.push_back(device);
        const std::string sentence = text::LeftOutSentence(device);
        if (parts.log != nullptr) parts.log->Note("port search: " + sentence);
        Say(sentence);
    }
}

void MultiRadioRun::StartRuns(const std::vector<FoundRadio>& chosen) {
    std::string found =
        "Found " + std::to_string(chosen.size()) + (chosen.size() == 1 ? " radio:" : " radios:");
    for (std::size_t i = 0; i < chosen.size(); ++i)
        found += (i == 0 ? " " : ", ") + ShownSerial(chosen[i].identity) + " on " +
                 PortText(chosen[i].port);
    Say(found + ".");
    out << std::flush;
    for (const FoundRadio& radio : chosen) StartRun(radio);
    phase = Phase::kConnecting;
}

// Each radio's lines in the run's log begin with its device text.
void MultiRadioRun::StartRun(const FoundRadio& radio) {
    auto run =
        std::make_unique<RadioRun>(radio, FinderFor(radio), parts.environment, parts.clock, notes);
    run->UseDevicePath(choice.fixedPath);
    // A look only reads: the test images' gate keeps runs that write.
    if (!choice.check) run->SetTestImageGate(parts.gate);
    FlowWatcher* logWatcher = nullptr;
    LinkObserver* logBytes = nullptr;
    if (parts.log != nullptr) {
        radioLogs.push_back(
            parts.log->ForRadio(radio.identity.empty() ? PortText(radio.port) : radio.identity));
        logWatcher = radioLogs.back().get();
        logBytes = radioLogs.back().get();
    }
    if (parts.byteTrace != nullptr) {
        byteTraces.push_back(std::make_unique<ByteTrace>(*parts.byteTrace, logBytes));
        logBytes = byteTraces.back().get();
    }
    if (parts.events != nullptr) {
        radioEvents.push_back(std::make_unique<RadioEventWatcher>(*parts.events, run->Sequence(),
                                                                  radio, parts.clock));
        radioWatchers.push_back(
            std::make_unique<FlowWatcherPair>(logWatcher, radioEvents.back().get()));
        parts.events->RadioFound(radioEvents.back()->Tag());
        run->SetWatchers(radioWatchers.back().get(), logBytes);
    } else if (logWatcher != nullptr || logBytes != nullptr) {
        run->SetWatchers(logWatcher, logBytes);
    }
    if (sleepGroup) {
        sleepSeats.push_back(sleepGroup->Seat());
        run->SetSleepGuard(sleepSeats.back().get());
    }
    runs.push_back(std::move(run));
    endReported.push_back(false);
    outcomeTold.push_back(false);
    progress.AddRadio(ShownSerial(radio.identity));
    runs.back()->Begin();
}

void MultiRadioRun::TickRuns() {
    for (std::size_t i = 0; i < runs.size(); ++i) {
        RadioRun& run = *runs[i];
        run.Tick();
        // A finished run stays in the list and is ticked on; endReported makes sure its end is
        // reported once.
        if (run.GetStage() == RadioRun::Stage::kDone) {
            if (!endReported[i]) ReportEnd(i);
        } else if (run.GetStage() == RadioRun::Stage::kWriting) {
            const AreaProgress p = run.Progress();
            // Area 0 means that no area is in progress, as during a restart, so the row shows
            // words in place of a percentage.
            if (p.area > 0)
                progress.ShowProgress(i, p);
            else
                progress.ShowStatus(i, StatusText(run));
        }
    }
}

void MultiRadioRun::ReportEnd(std::size_t index) {
    endReported[index] = true;
    TellOutcome(index);
    const RadioRun& run = *runs[index];
    if (phase == Phase::kWriting) progress.ShowStatus(index, ResultText(run));
    const int code = run.ExitCode();
    if (code < kExitNoRadio || code == kExitInterrupted) return;
    const std::string recordFailure = RecordProblemWords(run.Sequence().RecordFailure());
    ShowScreen(ShapeOf(run.FinalScreen(), recordFailure),
               run.Serial() + " on " + PortText(run.Port()) + ":");
    if (run.FinalScreen() == flow::kScreenPortAccess)
        Say(PortFailureText(platform::NameHolder(run.Sequence().LastOpenFailure())));
    Say(RecordFailureText(recordFailure));
    Say(run.RefusalReason());
    out << std::flush;
    if (phase == Phase::kWriting) progress.Draw();
}

bool MultiRadioRun::AllPastThePlan() const {
    return std::all_of(runs.begin(), runs.end(), [](const auto& run) {
        return run->GetStage() == RadioRun::Stage::kPlanned ||
               run->GetStage() == RadioRun::Stage::kDone;
    });
}

void MultiRadioRun::ShowCheckTables() {
    int code = kExitDone;
    for (const auto& run : runs) {
        const clsMainSeq& seq = run->Sequence();
        if (seq.PlanDone() || seq.Verdict().refused) {
            const std::string name = run->Radio().identity.empty()
                                         ? "The radio"
                                         : text::VisibleText(run->Radio().identity);
            out << '\n'
                << CheckTable(name + " on " + PortText(run->Port()) + ":", ChecksOf(seq),
                              std::min(choice.width, kTableWidth));
        }
        // Tells the radio the session is over, as declining the plan does.
        run->Decline(kExitWouldWrite);
        code = WorstExitCode(code, run->ExitCode());
    }
    if (!missingSerials.empty()) code = WorstExitCode(code, kExitNoRadio);
    out << std::flush;
    Finish(code);
}

void MultiRadioRun::AskUpdate() {
    int planned = 0;
    int seconds = 0;
    out << '\n';
    for (const auto& run : runs) {
        Say(run->Serial() + " on " + PortText(run->Port()) + ": " + StatusText(*run));
        if (run->GetStage() != RadioRun::Stage::kPlanned) continue;
        ++planned;
        seconds = std::max(seconds, run->Sequence().TotalWriteSeconds());
    }
    if (planned == 0) {
        FinishRuns();
        return;
    }
    // The radios are written at the same time: the slowest sets the time.
    Say("Update " + std::to_string(planned) + (planned == 1 ? " radio" : " radios") +
        "? It will take approx. " + flow::MinutesPhrase(seconds) + ".");
    // The question for every radio takes the plan screen's buttons, Yes and No.
    Prompt(ChoicePrompt(flow::kScreenPlan));
    if (choice.assumeYes || inputClosed) {
        out << (choice.assumeYes ? "Yes (--yes)\n" : "No (end of input)\n") << std::flush;
        AnswerUpdate(choice.assumeYes);
        return;
    }
    out << std::flush;
    question = Question::kUpdate;
    phase = Phase::kAsking;
}

void MultiRadioRun::AnswerUpdate(bool yes) {
    question = Question::kNone;
    if (!yes) {
        // Every run is declined before the summary, so that its row and the exit code are settled
        // when FinishRuns reads them.
        for (const auto& run : runs) run->Decline(kExitDeclined);
        FinishRuns();
        return;
    }
    out << '\n' << std::flush;
    phase = Phase::kWriting;
    for (const auto& run : runs) run->Go();
}

void MultiRadioRun::Answer(std::string_view line) {
    if (question == Question::kUpdate) {
        const cli::Choice answer = ReadChoice(flow::kScreenPlan, line);
        if (answer == cli::Choice::kNone) {
            Prompt(ChoicePrompt(flow::kScreenPlan));
            return;
        }
        AnswerUpdate(answer == cli::Choice::kFirst);
    } else if (stop.Asking() && stop.Answer(line) == StopAnswer::kStop) {
        Say("Update stopped. The ports are closed.");
        for (const auto& run : runs) run->Stop(kExitInterrupted);
        FinishRuns();
    }
}

void MultiRadioRun::InputClosed() {
    inputClosed = true;
    if (question == Question::kUpdate) {
        out << "\nNo (end of input)\n";
        AnswerUpdate(false);
    } else {
        stop.InputClosed();
    }
}

bool MultiRadioRun::AnyWriting() const {
    return std::any_of(runs.begin(), runs.end(), [](const auto& run) { return run->Writing(); });
}

void MultiRadioRun::Interrupt() {
    if (phase == Phase::kDone) return;
    if (!AnyWriting()) {
        progress.Close();
        out << "\nInterrupted.\n";
        for (const auto& run : runs) run->Stop(kExitInterrupted);
        if (runs.empty())
            Finish(kExitInterrupted);
        else
            FinishRuns();
        return;
    }
    if (stop.Asking()) {
        stop.AskAgain();
        return;
    }
    AskStopWriting();
}

// One question for every radio: stopping leaves each one being written incomplete.
void MultiRadioRun::AskStopWriting() {
    progress.Close();
    const StopQuestion::Words words{
        StopWarningForEveryRadio(),
        "There is no keyboard to confirm with: each radio stops at the end of the area it is "
        "writing.",
        kStopEveryRadioPrompt};
    if (!stop.Ask(words, !inputClosed)) stopAfterArea = true;
}

void MultiRadioRun::HangUp() {
    // Set first because the keyboard is gone with the terminal: no question after this could be
    // answered.
    inputClosed = true;
    Terminate();
}

void MultiRadioRun::Terminate() {
    if (phase == Phase::kDone) return;
    stop.Drop();
    if (phase == Phase::kWriting && AnyWriting()) {
        stopAfterArea = true;
        return;
    }
    progress.Close();
    out << '\n' << flow::kTerminatedText << '\n' << std::flush;
    for (const auto& run : runs) run->Stop(kExitInterrupted);
    if (phase == Phase::kWriting)
        FinishRuns();
    else
        Finish(kExitInterrupted);
}

// A radio between two areas (or restarting, or not begun) opens no other area;
// one in the middle of an area goes on to that area's end.
void MultiRadioRun::StopBetweenAreas() {
    bool stoppedAny = false;
    for (const auto& run : runs) {
        if (run->GetStage() == RadioRun::Stage::kDone || run->AreaBeingWritten()) continue;
        run->Stop(kExitInterrupted);
        stoppedAny = true;
    }
    if (!stoppedAny) return;
    for (std::size_t i = 0; i < runs.size(); ++i)
        if (!endReported[i] && runs[i]->GetStage() == RadioRun::Stage::kDone) ReportEnd(i);
    if (std::all_of(runs.begin(), runs.end(),
                    [](const auto& run) { return run->GetStage() == RadioRun::Stage::kDone; })) {
        progress.Close();
        out << '\n' << flow::kTerminatedAtAreaEndText << '\n' << std::flush;
    }
}

void MultiRadioRun::ShowScreen(const MessageScreen& screen, const std::string& lead) {
    // Closed first, so that the screen's lines do not mix with the progress display.
    progress.Close();
    out << '\n';
    Say(lead);
    for (const std::string& line : ScreenLines(screen, std::nullopt, choice.colour, choice.width))
        out << line << '\n';
    out << std::flush;
}

std::string MultiRadioRun::ResultText(const RadioRun& run) const {
    const int code = run.ExitCode();
    if (code == kExitDone)
        return run.FinalScreen() == flow::kScreenCompleted ? "completed" : "not needed";
    if (code == kExitDeclined) return "declined";
    if (code == kExitInterrupted) return "interrupted";
    std::string text(MeaningOf(code));
    const std::string_view area = AreaName(run.Sequence().CurrentArea());
    if (code >= kExitTransferFailed && !area.empty()) text += " (" + std::string(area) + ")";
    return text;
}

std::string MultiRadioRun::StatusText(const RadioRun& run) const {
    const clsMainSeq& seq = run.Sequence();
    switch (run.GetStage()) {
        case RadioRun::Stage::kConnecting:
            return "connecting";
        case RadioRun::Stage::kPlanned:
            return PlanText(seq.Verdict().actions, seq.TotalWriteSeconds());
        case RadioRun::Stage::kWriting:
            // Shown only while no area is in progress; TickRuns shows the percentage otherwise.
            return seq.State() == kStRestartWait ? "waiting for the radio to restart"
                                                 : "connecting";
        case RadioRun::Stage::kDone:
            return ResultText(run);
    }
    return {};
}

// What every run shows before the radios are looked for, once however many
// radios there are: the caution, how to start the radio in its update mode, and
// that this build carries test images.
void MultiRadioRun::ShowWarnings() {
    if (choice.quiet) return;
    for (const int screen : {flow::kScreenCaution, flow::kScreenConnect}) {
        // A look that writes nothing needs no agreement to the update's terms.
        if (choice.check && screen == flow::kScreenCaution) continue;
        for (const std::string& line :
             ScreenLines(screen, std::nullopt, choice.colour, choice.width))
            out << line << '\n';
        out << '\n';
    }
    if (parts.gate != nullptr && parts.gate->Synthetic()) {
        Say(kSyntheticImagesNote);
        out << '\n';
    }
}

// An empty text stays empty whatever wrapping would make of it; callers rely on this to leave out
// optional lines.
std::string MultiRadioRun::Wrapped(std::string_view text) const {
    return text.empty() ? std::string() : WrapText(text, choice.width);
}

void MultiRadioRun::Say(std::string_view text) {
    out << Wrapped(text);
}

void MultiRadioRun::Prompt(std::string_view text) {
    // Flushed because the user has to see the prompt before answering.
    out << WrapPrompt(text, choice.width) << std::flush;
}

// Ends the run once the radios are finished with. An update gets a summary table with a row for
// each radio and each missing serial number; a check gets only its exit code.
void MultiRadioRun::FinishRuns() {
    progress.Close();
    if (!choice.check) {
        std::vector<RunRow> rows;
        int code = kExitDone;
        for (const auto& run : runs) {
            rows.push_back({run->Serial(), run->Port(), run->AreasWritten(), ResultText(*run),
                            static_cast<int>(run->ElapsedMs() / 1000)});
            // The worst code of all radios wins: completed (0), interrupted (130) and update
            // failed (10) together give 10, since a failure outranks a stop on request.
            code = WorstExitCode(code, run->ExitCode());
        }
        for (const std::string& serial : missingSerials) {
            rows.push_back({serial, 0, {}, std::string(MeaningOf(kExitNoRadio)), 0});
            code = WorstExitCode(code, kExitNoRadio);
        }
        out << '\n' << SummaryTable(rows, std::min(choice.width, kTableWidth)) << std::flush;
        Finish(code);
        return;
    }
    int code = missingSerials.empty() ? kExitDone : kExitNoRadio;
    for (const auto& run : runs) code = WorstExitCode(code, run->ExitCode());
    Finish(code);
}

void MultiRadioRun::Finish(int code) {
    if (phase == Phase::kDone) return;
    phase = Phase::kDone;
    exitCode = code;
    for (std::size_t i = 0; i < radioLogs.size(); ++i)
        radioLogs[i]->End(ResultText(*runs[i]) + ", exit " + std::to_string(runs[i]->ExitCode()));
    RecordInJournal();
    if (parts.events == nullptr) return;
    for (std::size_t i = 0; i < runs.size(); ++i) TellOutcome(i);
    for (const std::string& serial : missingSerials) {
        const RadioTag tag{"", serial, 0};
        parts.events->Failed(&tag, {std::nullopt, kExitNoRadio, MissingSerialText(serial), ""});
    }
    // A failed run's last event is its own error, with the process's exit code.
    if (IsFailure(code))
        parts.events->Failed(
            nullptr, {std::nullopt, code,
                      searchFailure.empty() ? std::string(MeaningOf(code)) : searchFailure, ""});
}

void MultiRadioRun::Resized(int columns) {
    if (!choice.terminal) return;
    choice.width = columns;
    progress.SetWidth(columns);
    stop.SetWidth(columns);
}

void MultiRadioRun::SayNotes() {
    const std::vector<std::string> lines = notes.Take();
    if (lines.empty()) return;
    progress.Close();
    for (const std::string& line : lines) Say(line);
    out << std::flush;
}

// Said above the progress block, which starts anew below it.
void MultiRadioRun::TellSleepFailure() {
    if (parts.noSleep == nullptr) return;
    const std::optional<std::string> failure = parts.noSleep->TakeFailure();
    if (!failure) return;
    progress.Close();
    Say(CannotHoldSleepText(*failure));
    out << std::flush;
}

// A look that wrote nothing is no update: it stays out of the history.
void MultiRadioRun::RecordInJournal() {
    if (parts.journal == nullptr || choice.check) return;
    bool failed = false;
    for (const auto& run : runs) {
        std::string areas;
        for (int area : run->AreasWritten()) {
            if (!areas.empty()) areas += ' ';
            areas += std::to_string(area);
        }
        const platform::JournalEntry entry{run->Serial(), areas.empty() ? "-" : areas,
                                           ResultText(*run), run->ExitCode(),
                                           parts.log != nullptr ? parts.log->Path() : ""};
        failed = parts.journal->Record(entry) == platform::JournalOutcome::kFailed || failed;
    }
    if (failed) Say("The outcome could not be added to the system journal.");
}

// Each radio's outcome once, as it ends; a failure's error follows it.
void MultiRadioRun::TellOutcome(std::size_t index) {
    if (parts.events == nullptr || outcomeTold[index]) return;
    outcomeTold[index] = true;
    const RadioRun& run = *runs[index];
    const RadioEventWatcher& watcher = *radioEvents[index];
    const RadioTag tag = watcher.Tag();
    const int code = run.ExitCode();
    parts.events->Outcome(tag, {ResultText(run), watcher.LastResult(), code, run.AreasWritten(),
                                static_cast<int>(run.ElapsedMs() / 1000),
                                choice.check ? CheckValue(code) : std::string()});
    if (!IsFailure(code)) return;
    RunFailure failure{std::nullopt, code, std::string(MeaningOf(code)), ""};
    if (watcher.LastResult() > 0 && watcher.LastResult() < kFirstEventCode)
        failure.code = watcher.LastResult();
    const int screen = run.FinalScreen();
    const std::string recordFailure = RecordProblemWords(run.Sequence().RecordFailure());
    if (screen >= flow::kScreenNoRadio)
        failure.message = ScreenText(ShapeOf(screen, recordFailure));
    if (screen == flow::kScreenPortAccess)
        failure.reason = PortFailureText(platform::NameHolder(run.Sequence().LastOpenFailure()));
    if (!recordFailure.empty()) failure.reason = RecordFailureText(recordFailure);
    parts.events->Failed(&tag, failure);
}

}  // namespace cli
