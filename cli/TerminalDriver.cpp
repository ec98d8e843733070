#include "cli/TerminalDriver.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>

#include "cli/DrivenFlow.h"
#include "cli/OutputQueue.h"
#include "cli/TerminalLook.h"
#include "flow/thrProg.h"

namespace cli {
namespace {

constexpr int kStdin = 0;

}  // namespace

int TerminalColumns() {
    return TerminalWidth(StdoutIsTerminal());
}

TerminalDriver::TerminalDriver(DrivenFlow& f, std::function<int()> width)
    : flow(f), columns(std::move(width)) {
    if (fcntl(kStdin, F_GETFD) != -1) {
        inputNotifier = std::make_unique<QSocketNotifier>(kStdin, QSocketNotifier::Read);
        connect(inputNotifier.get(), &QSocketNotifier::activated, this, [this] { OnInput(); });
    }
}

TerminalDriver::~TerminalDriver() {
    if (driver) driver->StopAndJoin();
    caught.reset();
    outputs.clear();
}

bool TerminalDriver::Install() {
    caught = std::make_unique<CaughtSignals>(std::vector<int>{SIGINT, SIGHUP, SIGTERM, SIGWINCH},
                                             [this](int number) { OnSignal(number); });
    // Output into a closed pipe (`| head`) must not kill a run that writes the radio.
    signal(SIGPIPE, SIG_IGN);
    return caught->Installed();
}

void TerminalDriver::WatchOutput(OutputQueue& queue) {
    if (queue.PollHandle() < 0) return;  // written whole at once: nothing to wait for
    auto writable = std::make_unique<QSocketNotifier>(queue.PollHandle(), QSocketNotifier::Write);
    writable->setEnabled(false);
    connect(writable.get(), &QSocketNotifier::activated, this, [this, &queue] {
        queue.Flush();
        WatchPendingOutput();
    });
    outputs.push_back({&queue, std::move(writable)});
}

// Only while something waits: a writable descriptor would otherwise wake the loop forever.
void TerminalDriver::WatchPendingOutput() {
    for (WatchedOutput& output : outputs) output.writable->setEnabled(output.queue->Pending());
}

int TerminalDriver::Run() {
    flow.Begin();
    WatchPendingOutput();
    if (!inputNotifier) flow.InputClosed();
    if (flow.Finished()) return flow.ExitCode();
    driver = std::make_unique<thrProg>(*this, [this] { return OnTick(); });
    QCoreApplication::exec();
    driver->StopAndJoin();
    return flow.ExitCode();
}

// Once finished, the loop only waits to be stopped.
WakePlan TerminalDriver::OnTick() {
    flow.Tick();
    WatchPendingOutput();
    QuitWhenFinished();
    return flow.Finished() ? WakePlan{} : flow.NextWake();
}

// One read never blocks: the notifier said there is a line or the end.
void TerminalDriver::OnInput() {
    char chunk[4096];
    const ssize_t n = read(kStdin, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        inputNotifier->setEnabled(false);
        if (!pendingInput.empty()) flow.Answer(pendingInput);
        pendingInput.clear();
        flow.InputClosed();
        WatchPendingOutput();
        QuitWhenFinished();
        WakeDriver();
        return;
    }
    pendingInput.append(chunk, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = pendingInput.find('\n')) != std::string::npos) {
        std::string line = pendingInput.substr(0, end);
        pendingInput.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        flow.Answer(line);
    }
    WatchPendingOutput();
    QuitWhenFinished();
    WakeDriver();
}

void TerminalDriver::OnSignal(int signalNumber) {
    if (signalNumber == SIGWINCH) {
        if (!flow.Finished()) flow.Resized(columns());
        WatchPendingOutput();
        return;
    }
    if (!flow.Finished()) {
        if (signalNumber == SIGHUP)
            flow.HangUp();
        else if (signalNumber == SIGTERM)
            flow.Terminate();
        else
            flow.Interrupt();
    }
    WatchPendingOutput();
    QuitWhenFinished();
    WakeDriver();
}

// An answer or an interruption may start a search or a run: the driver must
// not sleep on.
void TerminalDriver::WakeDriver() {
    if (driver) driver->Wake();
}

void TerminalDriver::QuitWhenFinished() {
    if (!flow.Finished()) return;
    if (inputNotifier) inputNotifier->setEnabled(false);
    QCoreApplication::quit();
}

}  // namespace cli
