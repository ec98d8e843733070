#include "cli/MultiRadioRun.h"

#include <algorithm>
#include <iostream>

#include "app/PortFailureText.h"
#include "app/RecordFailureText.h"
#include "app/ResultTable.h"
#include "cli/CheckReport.h"
#include "cli/ExitCodes.h"
#include "cli/FixedPortFinder.h"
#include "cli/ScreenText.h"
#include "cli/TextWrap.h"
#include "sequence/SeqResult.h"

namespace cli {
namespace {

// The question for all radios takes the plan screen's buttons, Yes and No.
constexpr int kScreenPlan = 4;
constexpr int kScreenCompleted = 11;
// Without a group, the radios waiting for bytes are looked at every millisecond.
constexpr int64_t kPollWithoutGroupUs = 1000;

std::string PortText(int port) {
    return port > 0 ? "COM" + std::to_string(port) : "-";
}

std::string_view MeaningOf(int code) {
    for (const ExitCodeRow& row : ExitCodeTable())
        if (row.code == code) return row.meaning;
    return {};
}

std::string ScreenText(int screen) {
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
    return code != kExitDone && code != kExitWouldWrite && code != kExitDeclined;
}

std::string AreasText(const std::array<AreaAction, kAreaCount>& actions, AreaAction wanted) {
    std::string text;
    for (int area = 1; area <= kAreaCount; ++area) {
        if (actions[static_cast<size_t>(area - 1)] != wanted) continue;
        text += (text.empty() ? "" : ", ") + std::string(AreaName(area));
    }
    return text;
}

}  // namespace

MultiRadioRun::MultiRadioRun(Parts p, Choice c, std::ostream& o)
    : parts(p),
      choice(std::move(c)),
      out(o),
      progress(o, choice.terminal, p.clock),
      searchTimer(p.clock),
      sleepGroup(p.noSleep != nullptr ? std::make_unique<SleepGuardGroup>(*p.noSleep) : nullptr) {}

MultiRadioRun::~MultiRadioRun() = default;

void MultiRadioRun::Begin() {
    out << (choice.check ? "Looking for the radios to check...\n"
                         : "Looking for the radios to update...\n")
        << std::flush;
    searchTriesLeft = flow::kSearchAttempts;
    searchTimer.Start(0);
}

void MultiRadioRun::Tick() {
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
    if (waiting.size() == 1) {
        plan.inputHandle = waiting.front();
    } else if (!waiting.empty()) {
        waitingRadios.Set(waiting);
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
        if (parts.search.FindRadioPort() > 0) present.push_back({choice.fixedPort, ""});
    } else {
        present = parts.search.ListRadios();
    }
    LogSearch(present);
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
    for (const std::string& serial : missingSerials) out << MissingSerialText(serial) << '\n';
    if (chosen.empty()) {
        ShowScreen(flow::kScreenNoRadio, "");
        searchFailure = ScreenText(flow::kScreenNoRadio);
        Finish(kExitNoRadio);
    } else if (!choice.all && choice.serials.empty() && chosen.size() > 1) {
        ShowScreen(flow::kScreenSeveralRadios, "");
        const char* pick = "Pick one with --serial, or take them all with --all.";
        out << pick << '\n' << std::flush;
        searchFailure = ScreenText(flow::kScreenSeveralRadios) + "\n" + pick;
        Finish(kExitSeveralRadios);
    } else {
        StartRuns(chosen);
    }
}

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
    if (choice.serials.empty()) return !chosen.empty();
    return std::all_of(choice.serials.begin(), choice.serials.end(), [&](const std::string& s) {
        return std::any_of(chosen.begin(), chosen.end(),
                           [&](const FoundRadio& r) { return SerialOfIdentity(r.identity) == s; });
    });
}

std::unique_ptr<PortFinderDoor> MultiRadioRun::FinderFor(const FoundRadio& radio) {
    if (choice.fixedPort > 0)
        return std::make_unique<FixedPortFinder>(choice.fixedPort, choice.fixedPath);
    return std::make_unique<IdentityPortFinder>(parts.search, radio.identity);
}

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

void MultiRadioRun::StartRuns(const std::vector<FoundRadio>& chosen) {
    out << "Found " << chosen.size() << (chosen.size() == 1 ? " radio:" : " radios:");
    for (std::size_t i = 0; i < chosen.size(); ++i)
        out << (i == 0 ? " " : ", ") << SerialOfIdentity(chosen[i].identity) << " on "
            << PortText(chosen[i].port);
    out << ".\n" << std::flush;
    for (const FoundRadio& radio : chosen) StartRun(radio);
    phase = Phase::kConnecting;
}

// Each radio's lines in the run's log begin with its device text.
void MultiRadioRun::StartRun(const FoundRadio& radio) {
    auto run = std::make_unique<RadioRun>(radio, FinderFor(radio), parts.environment, parts.clock);
    run->UseDevicePath(choice.fixedPath);
    run->SetTestImageGate(parts.gate);
    FlowWatcher* logWatcher = nullptr;
    LinkObserver* logBytes = nullptr;
    if (parts.log != nullptr) {
        radioLogs.push_back(
            parts.log->ForRadio(radio.identity.empty() ? PortText(radio.port) : radio.identity));
        logWatcher = radioLogs.back().get();
        logBytes = radioLogs.back().get();
    }
    if (parts.events != nullptr) {
        radioEvents.push_back(std::make_unique<RadioEventWatcher>(*parts.events, run->Sequence(),
                                                                  radio, parts.clock));
        radioWatchers.push_back(
            std::make_unique<FlowWatcherPair>(logWatcher, radioEvents.back().get()));
        parts.events->RadioFound(radioEvents.back()->Tag());
        run->SetWatchers(radioWatchers.back().get(), logBytes);
    } else if (logWatcher != nullptr) {
        run->SetWatchers(logWatcher, logBytes);
    }
    if (sleepGroup) {
        sleepSeats.push_back(sleepGroup->Seat());
        run->SetSleepGuard(sleepSeats.back().get());
    }
    runs.push_back(std::move(run));
    endReported.push_back(false);
    outcomeTold.push_back(false);
    progress.AddRadio(SerialOfIdentity(radio.identity));
    runs.back()->Begin();
}

void MultiRadioRun::TickRuns() {
    for (std::size_t i = 0; i < runs.size(); ++i) {
        RadioRun& run = *runs[i];
        run.Tick();
        if (run.GetStage() == RadioRun::Stage::kDone) {
            if (!endReported[i]) ReportEnd(i);
        } else if (run.GetStage() == RadioRun::Stage::kWriting) {
            const AreaProgress p = run.Progress();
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
    ShowScreen(run.FinalScreen(), run.Serial() + " on " + PortText(run.Port()) + ":");
    if (run.FinalScreen() == flow::kScreenPortAccess) {
        const std::string reason = PortFailureText(run.Sequence().LastOpenFailure());
        if (!reason.empty()) out << reason << '\n' << std::flush;
    }
    if (const std::string reason = RecordFailureText(run.Sequence().RecordFailure());
        !reason.empty())
        std::cerr << "zq5310-update-cli: " << run.Serial() << ": " << reason << '\n' << std::flush;
    if (!run.RefusalReason().empty())
        out << (choice.width > 0 ? WrapText(run.RefusalReason(), choice.width)
                                 : run.RefusalReason() + '\n')
            << std::flush;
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
            const std::string name =
                run->Radio().identity.empty() ? "The radio" : run->Radio().identity;
            out << '\n' << CheckTable(name + " on " + PortText(run->Port()) + ":", ChecksOf(seq));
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
        out << run->Serial() << " on " << PortText(run->Port()) << ": " << StatusText(*run) << '\n';
        if (run->GetStage() != RadioRun::Stage::kPlanned) continue;
        ++planned;
        seconds = std::max(seconds, run->Sequence().TotalWriteSeconds());
    }
    if (planned == 0) {
        FinishRuns();
        return;
    }
    // The radios are written at the same time: the slowest sets the time.
    out << "Update " << planned << (planned == 1 ? " radio" : " radios")
        << "? It will take approx. " << flow::MinutesText(seconds) << " minutes.\n"
        << ChoicePrompt(kScreenPlan);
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
        const cli::Choice answer = ReadChoice(kScreenPlan, line);
        if (answer == cli::Choice::kNone) {
            out << ChoicePrompt(kScreenPlan) << std::flush;
            return;
        }
        AnswerUpdate(answer == cli::Choice::kFirst);
    } else if (question == Question::kStopWriting) {
        question = Question::kNone;
        if (ReadChoice(kScreenPlan, line) == cli::Choice::kFirst) {
            out << "Update stopped. The ports are closed.\n";
            for (const auto& run : runs) run->Stop(kExitInterrupted);
            FinishRuns();
            return;
        }
        out << "The update goes on.\n" << std::flush;
    }
}

void MultiRadioRun::InputClosed() {
    inputClosed = true;
    if (question == Question::kUpdate) {
        out << "\nNo (end of input)\n";
        AnswerUpdate(false);
    } else if (question == Question::kStopWriting) {
        out << "\nNo answer: the update goes on.\n" << std::flush;
        question = Question::kNone;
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
    if (question == Question::kStopWriting) {
        out << "\nThe update goes on unless you type yes and press Enter: " << std::flush;
        return;
    }
    AskStopWriting();
}

// One question for every radio: stopping leaves each one being written incomplete.
void MultiRadioRun::AskStopWriting() {
    progress.Close();
    out << "\nThe firmware is being written now. If you stop, the firmware of every ZQ-5310\n"
           "being written stays incomplete and each of them will not work until you turn its\n"
           "DC power supply OFF then ON and run the update again to completion.\n";
    if (inputClosed) {
        out << "There is no keyboard to confirm with: each radio stops at the end of the area\n"
               "it is writing.\n"
            << std::flush;
        stopAfterArea = true;
        return;
    }
    out << "Stop the update of every radio? Type yes to stop, or press Enter to go on: "
        << std::flush;
    question = Question::kStopWriting;
}

void MultiRadioRun::HangUp() {
    inputClosed = true;
    Terminate();
}

void MultiRadioRun::Terminate() {
    if (phase == Phase::kDone) return;
    if (question == Question::kStopWriting) question = Question::kNone;
    if (phase == Phase::kWriting && AnyWriting()) {
        stopAfterArea = true;
        return;
    }
    progress.Close();
    out << "\nTerminated.\n" << std::flush;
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
        out << "\nTerminated at the end of the area.\n" << std::flush;
    }
}

void MultiRadioRun::ShowScreen(int screen, const std::string& lead) {
    progress.Close();
    out << '\n';
    if (!lead.empty()) out << lead << '\n';
    for (const std::string& line : ScreenLines(screen, std::nullopt, choice.colour, choice.width))
        out << line << '\n';
    out << std::flush;
}

std::string MultiRadioRun::ResultText(const RadioRun& run) const {
    const int code = run.ExitCode();
    if (code == kExitDone)
        return run.FinalScreen() == kScreenCompleted ? "completed" : "not needed";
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
        case RadioRun::Stage::kPlanned: {
            const std::string writes = AreasText(seq.Verdict().actions, AreaAction::kWrite);
            const std::string downgrades = AreasText(seq.Verdict().actions, AreaAction::kDowngrade);
            std::string text = "update " + writes;
            if (writes.empty())
                text = "downgrade " + downgrades;
            else if (!downgrades.empty())
                text += ", downgrade " + downgrades;
            return text + " (approx. " + flow::MinutesText(seq.TotalWriteSeconds()) + " minutes)";
        }
        case RadioRun::Stage::kWriting:
            return seq.State() == kStRestartWait ? "waiting for the radio to restart"
                                                 : "connecting";
        case RadioRun::Stage::kDone:
            return ResultText(run);
    }
    return {};
}

void MultiRadioRun::FinishRuns() {
    progress.Close();
    if (!choice.check) {
        std::vector<RunRow> rows;
        int code = kExitDone;
        for (const auto& run : runs) {
            rows.push_back({run->Serial(), run->Port(), run->AreasWritten(), ResultText(*run),
                            static_cast<int>(run->ElapsedMs() / 1000)});
            code = WorstExitCode(code, run->ExitCode());
        }
        for (const std::string& serial : missingSerials) {
            rows.push_back({serial, 0, {}, std::string(MeaningOf(kExitNoRadio)), 0});
            code = WorstExitCode(code, kExitNoRadio);
        }
        out << '\n' << SummaryTable(rows) << std::flush;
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

// Each radio's outcome once, as it ends; a failure's error follows it.
void MultiRadioRun::TellOutcome(std::size_t index) {
    if (parts.events == nullptr || outcomeTold[index]) return;
    outcomeTold[index] = true;
    const RadioRun& run = *runs[index];
    const RadioEventWatcher& watcher = *radioEvents[index];
    const RadioTag tag = watcher.Tag();
    const int code = run.ExitCode();
    parts.events->Outcome(tag, {ResultText(run), watcher.LastResult(), code, run.AreasWritten(),
                                static_cast<int>(run.ElapsedMs() / 1000)});
    if (!IsFailure(code)) return;
    RunFailure failure{std::nullopt, code, std::string(MeaningOf(code)), ""};
    if (watcher.LastResult() > 0 && watcher.LastResult() < kFirstEventCode)
        failure.code = watcher.LastResult();
    const int screen = run.FinalScreen();
    if (screen >= flow::kScreenNoRadio) failure.message = ScreenText(screen);
    if (screen == flow::kScreenPortAccess)
        failure.reason = PortFailureText(run.Sequence().LastOpenFailure());
    parts.events->Failed(&tag, failure);
}

}  // namespace cli
