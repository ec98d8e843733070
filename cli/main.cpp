// zq5310-update-cli: the updater for a terminal, on the same sequence, port
// search, messages and screen flow as the window.
#include <signal.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/TickClock.h"
#include "cli/ByteTrace.h"
#include "cli/CheckReport.h"
#include "cli/CliOptions.h"
#include "cli/DoctorReport.h"
#include "cli/ExitCodes.h"
#include "cli/FixedPortFinder.h"
#include "cli/JsonEventWriter.h"
#include "cli/MultiRadioRun.h"
#include "cli/ProgramClock.h"
#include "cli/QueuedStandardStreams.h"
#include "cli/RadioEventWatcher.h"
#include "cli/RadioListing.h"
#include "cli/TerminalDriver.h"
#include "cli/TerminalFlow.h"
#include "cli/TerminalLook.h"
#include "cli/TextWrap.h"
#include "cli/WrittenAreas.h"
#include "firmware/BuiltInImages.h"
#include "flow/FlowDoors.h"
#include "flow/LockFailureText.h"
#include "flow/RecordWords.h"
#include "flow/ShareableArguments.h"
#include "flow/SleepInhibitor.h"
#include "flow/TestImageGate.h"
#include "flow/clsEnviron.h"
#include "flow/clsSessionLog.h"
#include "link/cmcUsbComSrch.h"
#include "platform/JournalRecord.h"
#include "sequence/CommSeqLink.h"
#include "sequence/clsMainSeq.h"
#include "usbfind/SysfsRoot.h"

namespace {

constexpr const char* kProgramName = "zq5310-update-cli";
// How long the last lines of a run wait for a reader who stopped reading
// (Ctrl+S, a frozen SSH session): the radio is done, but the lock is held.
constexpr int kFinalOutputMs = 5000;

std::unique_ptr<PortFinderDoor> MakePortFinder(const cli::CliOptions& options) {
    if (options.port > 0)
        return std::make_unique<cli::FixedPortFinder>(options.port, options.portPath,
                                                      usbfind::SysfsRoot());
    return std::make_unique<SearchBehindDoor<cmcUsbComSrch>>();
}

// The program and version the session log begins with, and what its images are.
std::string ProgramLine() {
    std::string line = std::string(kProgramName) + " " + ZQ_VERSION;
    if (BuiltInImagesAreSynthetic()) line += std::string(" (") + kSyntheticImagesNote + ")";
    return line;
}

clsSessionLog::Options LogOptions(const cli::CliOptions& options, int argc, char** argv) {
    clsSessionLog::Options log{"", ProgramLine(), options.trace};
    log.arguments =
        ShareableArguments(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    return log;
}

TestImageGate GateFor(const cli::CliOptions& options) {
    return TestImageGate(BuiltInImagesAreSynthetic(), options.allowTestImages);
}

void OpenSessionLog(clsSessionLog& log) {
    if (!log.Open()) std::cerr << kProgramName << ": no session log: " << log.Problem() << '\n';
}

// The log's last line, and what it holds; `human` (when given) is told its
// path after a run that went wrong.
void EndSessionLog(clsSessionLog& log, int code, std::ostream* human) {
    const bool wentWell =
        code == cli::kExitDone || code == cli::kExitDeclined || code == cli::kExitWouldWrite;
    if (!wentWell && code != cli::kExitInterrupted) log.MarkFailed();
    log.End("exit " + std::to_string(code) + ": " + std::string(cli::ExitCodeMeaning(code)));
    if (!wentWell && human != nullptr && !log.Path().empty())
        *human << "Session log: " << log.Path() << '\n';
}

// With --json even a run that ends before its first radio says why in JSON.
int FailBeforeRadios(bool json, int code, const std::string& text) {
    if (json) cli::JsonEventWriter(std::cout).Failed(nullptr, {std::nullopt, code, text, ""});
    return code;
}

// What a run borrows, one radio's or a shelf's. Each outlives the run.
struct RunParts {
    cli::QueuedStandardStreams& output;
    const TickClock& clock;
    PortFinderDoor& finder;
    const TestImageGate& gate;
    clsSessionLog& log;
    SleepInhibitor& noSleep;
};

// Steps `flow` in the terminal's loop until it is over, ends the session log
// (naming it on `human` after a run that went wrong, unless the flow's failure
// screens named it already) and gives the last lines their time to be read,
// with the signals still caught. Returns the flow's exit code.
int DriveToEnd(cli::DrivenFlow& flow, RunParts& parts, std::ostream& human,
               bool failureScreensNameTheLog) {
    cli::TerminalDriver driver(flow);
    if (!driver.Install()) std::cerr << kProgramName << ": Ctrl+C cannot be caught\n";
    driver.WatchOutput(parts.output.Out());
    driver.WatchOutput(parts.output.Err());
    const int code = driver.Run();
    const bool named = failureScreensNameTheLog && code != cli::kExitInterrupted;
    EndSessionLog(parts.log, code, named ? nullptr : &human);
    parts.output.DrainWithin(kFinalOutputMs);
    return code;
}

// The set-up every update run shares: `run` makes its flow from the parts and
// drives it to its end.
int RunWithParts(const cli::CliOptions& options, int argc, char** argv,
                 const std::function<int(RunParts&)>& run) {
    cli::QueuedStandardStreams output;  // outlives everything that prints
    QCoreApplication app(argc, argv);
    const std::unique_ptr<TickClock> scaled = cli::ProgramClock();
    const TickClock& clock = scaled ? *scaled : SystemTickClock();
    const std::unique_ptr<PortFinderDoor> finder = MakePortFinder(options);
    const TestImageGate gate = GateFor(options);
    clsSessionLog log(LogOptions(options, argc, argv));
    OpenSessionLog(log);
    SleepInhibitor noSleep;
    RunParts parts{output, clock, *finder, gate, log, noSleep};
    return run(parts);
}

int RunUpdate(const cli::CliOptions& options, clsEnviron& environment, RunParts& parts) {
    cli::PendingNotes notes;  // outlives the sequence and the flow that say them
    cli::ByteTrace trace(std::cerr, &parts.log);
    CommSeqLink link;  // outlives the sequence that borrows it
    link.SetObserver(options.verbose ? static_cast<LinkObserver*>(&trace) : &parts.log);
    link.UseDevicePath(options.portPath);
    SequenceBehindDoor<clsMainSeq> seq(parts.clock, &link);
    seq.Get().KeepUnfinishedRecord("", [&notes](const RecordWarning& warning) {
        notes.Add(std::string(kProgramName) + ": " + RecordWarningWords(warning));
    });
    if (options.port > 0) environment.SetPortNumber(options.port);

    cli::TerminalFlow::Look look;
    look.assumeYes = options.assumeYes;
    look.terminal = cli::StdoutIsTerminal();
    look.colour = cli::ColourWanted(look.terminal, std::getenv("NO_COLOR"), std::getenv("TERM"));
    look.width = cli::TerminalWidth(look.terminal);
    look.quiet = options.quiet;
    cli::TerminalFlow flow(
        {seq, parts.finder, environment, parts.clock, SystemTickClock(),
         [&seq] {
             return cli::TerminalFlow::Units{seq.Get().UnitsDone(), seq.Get().UnitsTotal()};
         }},
        std::cout, look);
    flow.SetSleepGuard(&parts.noSleep);
    flow.SetNotes(&notes);
    cli::WrittenAreas written;
    cli::FlowWatcherPair watchers(&parts.log, &written);
    flow.SetWatcher(&watchers);
    flow.SetTestImageGate(&parts.gate);
    flow.SetSessionLogPath(parts.log.Path());
    flow.SetTraced(options.trace);

    const int code = DriveToEnd(flow, parts, std::cout, true);
    if (written.Found())
        cli::RecordInJournal(platform::JournalRecord(), written, code, parts.log.Path(), std::cout);
    return code;
}

// Several radios at once, or a look before writing: one process, one loop
// stepping every radio's sequence.
int RunSeveral(const cli::CliOptions& options, clsEnviron& environment, RunParts& parts) {
    cli::MultiRadioRun::Choice choice;
    choice.all = options.all;
    choice.serials = options.serials;
    choice.fixedPort = options.port;
    choice.fixedPath = options.portPath;
    choice.sysfsRoot = usbfind::SysfsRoot();
    choice.check = options.check;
    choice.assumeYes = options.assumeYes;
    // With --json, standard output carries the events alone and the text goes to standard error.
    std::ostream& human = options.json ? std::cerr : std::cout;
    choice.terminal = cli::StdoutIsTerminal() && !options.json;
    choice.colour =
        cli::ColourWanted(choice.terminal, std::getenv("NO_COLOR"), std::getenv("TERM"));
    choice.width = cli::TerminalWidth(choice.terminal);
    choice.quiet = options.quiet;
    cli::JsonEventWriter events(std::cout);
    const platform::JournalRecord journal;
    cli::MultiRadioRun run(
        {parts.finder, environment, parts.clock, &parts.log, &parts.noSleep, &parts.gate,
         options.json ? &events : nullptr, &journal, options.verbose ? &std::cerr : nullptr},
        choice, human);

    return DriveToEnd(run, parts, human, false);
}

// JSON mode asks no question, so the run for several radios serves one as well.
bool WantsSeveral(const cli::CliOptions& options) {
    return options.all || !options.serials.empty() || options.check || options.json;
}

}  // namespace

int main(int argc, char** argv) {
    // A file size limit (`ulimit -f`) then fails the write that passes it,
    // which the record and the log handle, instead of killing the update.
    signal(SIGXFSZ, SIG_IGN);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const cli::ParsedOptions parsed = cli::ParseCliOptions(args);
    if (!parsed.ok) {
        std::cerr << kProgramName << ": " << parsed.error << "\nTry '" << kProgramName
                  << " --help'.\n";
        const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
        return FailBeforeRadios(json, cli::kExitUsage, parsed.error);
    }
    if (parsed.options.help) {
        std::cout << cli::UsageText(kProgramName);
        return cli::kExitDone;
    }
    if (parsed.options.version) {
        const clsMainSeq seq;
        std::cout << cli::VersionText(kProgramName) << cli::ImageVersionsText(seq);
        if (BuiltInImagesAreSynthetic()) std::cout << kSyntheticImagesNote << '\n';
        return cli::kExitDone;
    }
    // Listing reads what the search sees and opens no port: no lock either.
    if (parsed.options.list)
        return cli::RunList(std::cout, parsed.options.json,
                            cli::TerminalWidth(cli::StdoutIsTerminal()));
    if (parsed.options.doctor)
        return cli::RunDoctor(std::cout, parsed.options.json,
                              cli::TerminalWidth(cli::StdoutIsTerminal()));
    // One updater at a time, window or terminal: both take the same lock.
    clsEnviron environment(clsEnviron::kLockName);
    if (environment.IsFirstInstance() == 0) {
        const platform::LockFailure& failure = environment.LockFailure();
        std::cerr << cli::WrapText(std::string(kProgramName) + ": " + LockFailureText(failure),
                                   cli::TerminalWidth(cli::StdoutIsTerminal()));
        return FailBeforeRadios(parsed.options.json,
                                failure.kind == platform::LockFailureKind::kHeldByOther
                                    ? cli::kExitAlreadyRunning
                                    : cli::kExitCannotLock,
                                LockFailureText(failure));
    }
    const cli::CliOptions& options = parsed.options;
    return RunWithParts(options, argc, argv, [&](RunParts& parts) {
        return WantsSeveral(options) ? RunSeveral(options, environment, parts)
                                     : RunUpdate(options, environment, parts);
    });
}
