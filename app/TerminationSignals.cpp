#include "app/TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kCaught[] = {SIGTERM, SIGHUP};

// The self-pipe: a handler may do nothing but write a byte, which the loop
// then reads; it can reach no object, only this.
volatile sig_atomic_t pipeWriteEnd = -1;

void OnTermination(int signalNumber) {
    const int saved = errno;
    const char byte = static_cast<char>(signalNumber);
    if (pipeWriteEnd >= 0) {
        // A full pipe already holds a termination: losing this byte is fine.
        [[maybe_unused]] const ssize_t n = write(pipeWriteEnd, &byte, 1);
    }
    errno = saved;
}

void RestoreDefaults() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int number : kCaught) sigaction(number, &standard, nullptr);
}

}  // namespace

TerminationSignals::TerminationSignals() {
    int ends[2];
    if (pipeWriteEnd >= 0 || pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    readEnd = ends[0];
    pipeWriteEnd = ends[1];
    notifier = std::make_unique<QSocketNotifier>(readEnd, QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, [this] { Drain(); });
    struct sigaction action {};
    action.sa_handler = OnTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    installed = true;
    for (int number : kCaught) installed = sigaction(number, &action, nullptr) == 0 && installed;
}

TerminationSignals::~TerminationSignals() {
    if (readEnd < 0) return;
    RestoreDefaults();
    notifier.reset();
    close(pipeWriteEnd);
    close(readEnd);
    pipeWriteEnd = -1;
}

void TerminationSignals::Drain() {
    char bytes[64];
    ssize_t n;
    while ((n = read(readEnd, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) emit Arrived(bytes[i]);
    }
}
