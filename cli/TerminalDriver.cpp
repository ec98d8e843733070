#include "cli/TerminalDriver.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>

#include "app/thrProg.h"
#include "cli/DrivenFlow.h"
#include "cli/OutputQueue.h"

namespace cli {
namespace {

constexpr int kStdin = 0;

// The self-pipe: a signal handler can reach nothing but a global, and may
// do nothing but write a byte that the event loop then reads.
volatile sig_atomic_t signalPipeWrite = -1;
int signalPipeRead = -1;

void OnInterruptSignal(int signalNumber) {
    const int saved = errno;
    const char byte = static_cast<char>(signalNumber);
    if (signalPipeWrite >= 0) {
        // A full pipe already holds an interruption: losing this byte is fine.
        [[maybe_unused]] const ssize_t written = write(signalPipeWrite, &byte, 1);
    }
    errno = saved;
}

}  // namespace

TerminalDriver::TerminalDriver(DrivenFlow& f) : flow(f) {
    if (fcntl(kStdin, F_GETFD) != -1) {
        inputNotifier = std::make_unique<QSocketNotifier>(kStdin, QSocketNotifier::Read);
        connect(inputNotifier.get(), &QSocketNotifier::activated, this, [this] { OnInput(); });
    }
}

TerminalDriver::~TerminalDriver() {
    if (driver) driver->StopAndJoin();
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigaction(SIGINT, &standard, nullptr);
    sigaction(SIGHUP, &standard, nullptr);
    sigaction(SIGTERM, &standard, nullptr);
    signalNotifier.reset();
    outputs.clear();
    if (signalPipeWrite >= 0) close(signalPipeWrite);
    if (signalPipeRead >= 0) close(signalPipeRead);
    signalPipeWrite = -1;
    signalPipeRead = -1;
}

bool TerminalDriver::Install() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    signalPipeRead = ends[0];
    signalPipeWrite = ends[1];
    signalNotifier = std::make_unique<QSocketNotifier>(signalPipeRead, QSocketNotifier::Read);
    connect(signalNotifier.get(), &QSocketNotifier::activated, this, [this] { OnSignal(); });
    // Output into a closed pipe (`| head`) must not kill a run that writes the radio.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGHUP, &action, nullptr) == 0 &&
           sigaction(SIGTERM, &action, nullptr) == 0;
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

void TerminalDriver::OnSignal() {
    char bytes[64];
    ssize_t n;
    while ((n = read(signalPipeRead, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n && !flow.Finished(); ++i) {
            if (bytes[i] == SIGHUP)
                flow.HangUp();
            else if (bytes[i] == SIGTERM)
                flow.Terminate();
            else
                flow.Interrupt();
        }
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
