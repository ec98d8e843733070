// zq5310-update-cli: the updater for a terminal, on the same sequence, port
// search, messages and screen flow as the window.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/FlowDoors.h"
#include "app/LockFailureText.h"
#include "app/SleepInhibitor.h"
#include "app/clsEnviron.h"
#include "app/clsSessionLog.h"
#include "base/TickClock.h"
#include "cli/CheckReport.h"
#include "cli/CliOptions.h"
#include "cli/DoctorReport.h"
#include "cli/ExitCodes.h"
#include "cli/FixedPortFinder.h"
#include "cli/MultiRadioRun.h"
#include "cli/ProgramClock.h"
#include "cli/TerminalDriver.h"
#include "cli/TerminalFlow.h"
#include "cli/TerminalLook.h"
#include "link/cmcUsbComSrch.h"
#include "sequence/CommSeqLink.h"
#include "sequence/clsMainSeq.h"

namespace {

constexpr const char* kProgramName = "zq5310-update-cli";

std::unique_ptr<PortFinderDoor> MakePortFinder(int port) {
    if (port > 0) return std::make_unique<cli::FixedPortFinder>(port);
    return std::make_unique<SearchBehindDoor<cmcUsbComSrch>>();
}

clsSessionLog::Options LogOptions(const cli::CliOptions& options) {
    return {"", std::string(kProgramName) + " " + ZQ_VERSION, options.trace};
}

void OpenSessionLog(clsSessionLog& log) {
    if (!log.Open()) std::cerr << kProgramName << ": no session log: " << log.Problem() << '\n';
}

// The log's last line, and its path for the user after a run that went wrong.
void EndSessionLog(clsSessionLog& log, int code) {
    log.End("exit " + std::to_string(code) + ": " + std::string(cli::ExitCodeMeaning(code)));
    const bool wentWell =
        code == cli::kExitDone || code == cli::kExitDeclined || code == cli::kExitWouldWrite;
    if (!wentWell && !log.Path().empty()) std::cout << "Session log: " << log.Path() << '\n';
}

int RunUpdate(const cli::CliOptions& options, clsEnviron& environment, int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::unique_ptr<TickClock> scaled = cli::ProgramClock();
    const TickClock& clock = scaled ? *scaled : SystemTickClock();

    // The log and the link outlive the sequence, which borrows the link; the
    // sequence goes before the search library and the flow.
    clsSessionLog log(LogOptions(options));
    OpenSessionLog(log);
    CommSeqLink link;  // outlives the sequence that borrows it
    link.SetObserver(&log);
    SequenceBehindDoor<clsMainSeq> seq(clock, &link);
    seq.Get().KeepUnfinishedRecord("", [](const std::string& warning) {
        std::cerr << kProgramName << ": " << warning << "\n";
    });
    const std::unique_ptr<PortFinderDoor> finder = MakePortFinder(options.port);
    if (options.port > 0) environment.SetPortNumber(options.port);

    cli::TerminalFlow::Look look;
    look.assumeYes = options.assumeYes;
    look.terminal = cli::StdoutIsTerminal();
    look.colour = cli::ColourWanted(look.terminal, std::getenv("NO_COLOR"), std::getenv("TERM"));
    SleepInhibitor noSleep;  // outlives the flow that holds it
    cli::TerminalFlow flow(
        {seq, *finder, environment, clock, SystemTickClock(),
         [&seq] {
             return cli::TerminalFlow::Units{seq.Get().UnitsDone(), seq.Get().UnitsTotal()};
         }},
        std::cout, look);
    flow.SetSleepGuard(&noSleep);
    flow.SetWatcher(&log);

    cli::TerminalDriver driver(flow);
    if (!driver.Install()) std::cerr << kProgramName << ": Ctrl+C cannot be caught\n";
    const int code = driver.Run();
    EndSessionLog(log, code);
    std::cout << std::flush;
    return code;
}

// Several radios at once, or a look before writing: one process, one loop
// stepping every radio's sequence.
int RunSeveral(const cli::CliOptions& options, clsEnviron& environment, int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::unique_ptr<TickClock> scaled = cli::ProgramClock();
    const TickClock& clock = scaled ? *scaled : SystemTickClock();
    const std::unique_ptr<PortFinderDoor> finder = MakePortFinder(options.port);
    // Both outlive the run, whose radios borrow them.
    clsSessionLog log(LogOptions(options));
    OpenSessionLog(log);
    SleepInhibitor noSleep;

    cli::MultiRadioRun::Choice choice;
    choice.all = options.all;
    choice.serials = options.serials;
    choice.fixedPort = options.port;
    choice.check = options.check;
    choice.assumeYes = options.assumeYes;
    choice.terminal = cli::StdoutIsTerminal();
    choice.colour =
        cli::ColourWanted(choice.terminal, std::getenv("NO_COLOR"), std::getenv("TERM"));
    cli::MultiRadioRun run({*finder, environment, clock, &log, &noSleep}, choice, std::cout);

    cli::TerminalDriver driver(run);
    if (!driver.Install()) std::cerr << kProgramName << ": Ctrl+C cannot be caught\n";
    const int code = driver.Run();
    EndSessionLog(log, code);
    std::cout << std::flush;
    return code;
}

bool WantsSeveral(const cli::CliOptions& options) {
    return options.all || !options.serials.empty() || options.check;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const cli::ParsedOptions parsed = cli::ParseCliOptions(args);
    if (!parsed.ok) {
        std::cerr << kProgramName << ": " << parsed.error << "\nTry '" << kProgramName
                  << " --help'.\n";
        return cli::kExitUsage;
    }
    if (parsed.options.help) {
        std::cout << cli::UsageText(kProgramName);
        return cli::kExitDone;
    }
    if (parsed.options.version) {
        const clsMainSeq seq;
        std::cout << cli::VersionText(kProgramName) << cli::ImageVersionsText(seq);
        return cli::kExitDone;
    }
    if (parsed.options.doctor) return cli::RunDoctor(std::cout);
    // One updater at a time, window or terminal: both take the same lock.
    clsEnviron environment(clsEnviron::kLockName);
    if (environment.IsFirstInstance() == 0) {
        const platform::LockFailure& failure = environment.LockFailure();
        std::cerr << kProgramName << ": " << LockFailureText(failure) << '\n';
        return failure.kind == platform::LockFailureKind::kHeldByOther ? cli::kExitAlreadyRunning
                                                                       : cli::kExitCannotLock;
    }
    if (WantsSeveral(parsed.options)) return RunSeveral(parsed.options, environment, argc, argv);
    return RunUpdate(parsed.options, environment, argc, argv);
}
