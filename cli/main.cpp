// zq5310-update-cli: the updater for a terminal, on the same sequence, port
// search, messages and screen flow as the window.
#include <signal.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/FlowDoors.h"
#include "app/LockFailureText.h"
#include "app/SleepInhibitor.h"
#include "app/TestImageGate.h"
#include "app/clsEnviron.h"
#include "app/clsSessionLog.h"
#include "base/TickClock.h"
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

clsSessionLog::Options LogOptions(const cli::CliOptions& options) {
    return {"", ProgramLine(), options.trace};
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

int RunUpdate(const cli::CliOptions& options, clsEnviron& environment, int argc, char** argv) {
    cli::QueuedStandardStreams output;  // outlives everything that prints
    QCoreApplication app(argc, argv);
    const std::unique_ptr<TickClock> scaled = cli::ProgramClock();
    const TickClock& clock = scaled ? *scaled : SystemTickClock();

    // The log and the link outlive the sequence, which borrows the link; the
    // sequence goes before the search library and the flow.
    clsSessionLog log(LogOptions(options));
    OpenSessionLog(log);
    CommSeqLink link;  // outlives the sequence that borrows it
    link.SetObserver(&log);
    link.UseDevicePath(options.portPath);
    SequenceBehindDoor<clsMainSeq> seq(clock, &link);
    seq.Get().KeepUnfinishedRecord("", [](const std::string& warning) {
        std::cerr << kProgramName << ": " << warning << "\n";
    });
    const std::unique_ptr<PortFinderDoor> finder = MakePortFinder(options);
    if (options.port > 0) environment.SetPortNumber(options.port);
    const TestImageGate gate = GateFor(options);

    cli::TerminalFlow::Look look;
    look.assumeYes = options.assumeYes;
    look.terminal = cli::StdoutIsTerminal();
    look.colour = cli::ColourWanted(look.terminal, std::getenv("NO_COLOR"), std::getenv("TERM"));
    look.width = cli::TerminalWidth(look.terminal);
    SleepInhibitor noSleep;  // outlives the flow that holds it
    cli::TerminalFlow flow(
        {seq, *finder, environment, clock, SystemTickClock(),
         [&seq] {
             return cli::TerminalFlow::Units{seq.Get().UnitsDone(), seq.Get().UnitsTotal()};
         }},
        std::cout, look);
    flow.SetSleepGuard(&noSleep);
    cli::WrittenAreas written;
    cli::FlowWatcherPair watchers(&log, &written);
    flow.SetWatcher(&watchers);
    flow.SetTestImageGate(&gate);
    flow.SetSessionLogPath(log.Path());

    cli::TerminalDriver driver(flow);
    if (!driver.Install()) std::cerr << kProgramName << ": Ctrl+C cannot be caught\n";
    driver.WatchOutput(output.Out());
    driver.WatchOutput(output.Err());
    const int code = driver.Run();
    if (written.Found())
        cli::RecordInJournal(platform::JournalRecord(), written, code, log.Path(), std::cout);
    // A failure screen named the log already.
    EndSessionLog(log, code, code == cli::kExitInterrupted ? &std::cout : nullptr);
    output.DrainWithin(kFinalOutputMs);
    return code;
}

// Several radios at once, or a look before writing: one process, one loop
// stepping every radio's sequence.
int RunSeveral(const cli::CliOptions& options, clsEnviron& environment, int argc, char** argv) {
    cli::QueuedStandardStreams output;  // outlives everything that prints
    QCoreApplication app(argc, argv);
    const std::unique_ptr<TickClock> scaled = cli::ProgramClock();
    const TickClock& clock = scaled ? *scaled : SystemTickClock();
    const std::unique_ptr<PortFinderDoor> finder = MakePortFinder(options);
    const TestImageGate gate = GateFor(options);
    // All three outlive the run, whose radios borrow them.
    clsSessionLog log(LogOptions(options));
    OpenSessionLog(log);
    SleepInhibitor noSleep;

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
    cli::JsonEventWriter events(std::cout);
    const platform::JournalRecord journal;
    cli::MultiRadioRun run({*finder, environment, clock, &log, &noSleep, &gate,
                            options.json ? &events : nullptr, &journal},
                           choice, human);

    cli::TerminalDriver driver(run);
    if (!driver.Install()) std::cerr << kProgramName << ": Ctrl+C cannot be caught\n";
    driver.WatchOutput(output.Out());
    driver.WatchOutput(output.Err());
    const int code = driver.Run();
    EndSessionLog(log, code, &human);
    output.DrainWithin(kFinalOutputMs);
    return code;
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
    if (WantsSeveral(parsed.options)) return RunSeveral(parsed.options, environment, argc, argv);
    return RunUpdate(parsed.options, environment, argc, argv);
}
