#include "flow/CaughtSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The write end of the pipe: all that a handler can reach.
volatile sig_atomic_t pipeWriteEnd = -1;

void OnCaughtSignal(int signalNumber) {
    const int saved = errno;
    const char byte = static_cast<char>(signalNumber);
    if (pipeWriteEnd >= 0) {
        // A full pipe already holds a signal to act on: losing this byte is fine.
        [[maybe_unused]] const ssize_t n = write(pipeWriteEnd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

CaughtSignals::CaughtSignals(std::vector<int> caught, Handler onSignal)
    : numbers(std::move(caught)), handler(std::move(onSignal)) {
    int ends[2];
    if (pipeWriteEnd >= 0 || pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    readEnd = ends[0];
    pipeWriteEnd = ends[1];
    notifier = std::make_unique<QSocketNotifier>(readEnd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { Drain(); });
    struct sigaction action {};
    action.sa_handler = OnCaughtSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    installed = true;
    for (int number : numbers) installed = sigaction(number, &action, nullptr) == 0 && installed;
}

CaughtSignals::~CaughtSignals() {
    if (readEnd < 0) return;
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int number : numbers) sigaction(number, &standard, nullptr);
    notifier.reset();
    const int writeEnd = pipeWriteEnd;
    pipeWriteEnd = -1;
    close(writeEnd);
    close(readEnd);
}

void CaughtSignals::Drain() {
    char bytes[64];
    ssize_t n;
    while ((n = read(readEnd, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) handler(bytes[i]);
    }
}
