// What "answer to next byte" costs on this machine before the updater does
// anything: a byte written on a pseudo-terminal's master, answered at once by
// a reader of the other side, timed from the master's side as the virtual
// radio times the updater. Two answerers: a thread that polls and answers by
// itself, and the driver thread handing each answer to the event loop's
// thread as the window and the update benchmark do. Each runs back to back,
// and spaced as an update's exchanges are, with the processors idle in
// between: waking from idle costs more, and an update's answers mostly come
// after a frame's time.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "flow/thrProg.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kRounds = 2000;
constexpr int kSpacedRounds = 500;
constexpr auto kSpacing = std::chrono::milliseconds(20);
constexpr int kPollMs = 1000;

struct PtyPair {
    int master = -1;
    int slave = -1;
    bool Open() {
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
        ::fcntl(slave, F_SETFL, ::fcntl(slave, F_GETFL) | O_NONBLOCK);
        return true;
    }
    ~PtyPair() {
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
};

// The answerer's one step: whatever came in goes straight back.
bool AnswerWaiting(int fd) {
    unsigned char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    return n > 0 && ::write(fd, buffer, static_cast<size_t>(n)) == n;
}

struct Rounds {
    int count;
    Clock::duration spacing;
};

// The radio's side: write one byte, wait for the answer, in microseconds.
std::vector<double> TimeRounds(int master, Rounds rounds) {
    std::vector<double> us;
    us.reserve(static_cast<size_t>(rounds.count));
    unsigned char byte = 0x55;
    for (int i = 0; i < rounds.count; ++i) {
        std::this_thread::sleep_for(rounds.spacing);
        const auto sent = Clock::now();
        if (::write(master, &byte, 1) != 1) break;
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) != 1 || ::read(master, &byte, 1) != 1) break;
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    }
    return us;
}

void Print(const char* what, std::vector<double> us) {
    if (us.empty()) {
        std::printf("%-42s no answers\n", what);
        return;
    }
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double v : us) sum += v;
    std::printf("%-42s mean %.3f ms, median %.3f ms, p99 %.3f ms, longest %.3f ms (%zu)\n", what,
                sum / static_cast<double>(us.size()) / 1000.0, us[us.size() / 2] / 1000.0,
                us[us.size() * 99 / 100] / 1000.0, us.back() / 1000.0, us.size());
}

std::vector<double> PollingThread(PtyPair& pty, Rounds rounds) {
    std::atomic<bool> stop{false};
    std::thread answerer([&] {
        while (!stop.load()) {
            pollfd p{pty.slave, POLLIN, 0};
            if (::poll(&p, 1, 50) == 1) AnswerWaiting(pty.slave);
        }
    });
    std::vector<double> us = TimeRounds(pty.master, rounds);
    stop = true;
    answerer.join();
    return us;
}

std::vector<double> DriverHandOver(PtyPair& pty, Rounds rounds) {
    QObject target;
    std::vector<double> us;
    std::thread radio([&] {
        us = TimeRounds(pty.master, rounds);
        QMetaObject::invokeMethod(
            &target, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    {
        thrProg driver(target, [&pty] {
            AnswerWaiting(pty.slave);
            return WakePlan{WakePlan::kNever, pty.slave};
        });
        QCoreApplication::exec();
        driver.StopAndJoin();
    }
    radio.join();
    return us;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    PtyPair first;
    PtyPair second;
    if (!first.Open() || !second.Open()) {
        std::printf("no pseudo-terminal\n");
        return 1;
    }
    const Rounds backToBack{kRounds, Clock::duration::zero()};
    const Rounds spaced{kSpacedRounds, kSpacing};
    std::printf("pseudo-terminal round trip, one-byte answers\n");
    Print("back to back, answered by a polling thread", PollingThread(first, backToBack));
    Print("back to back, through the hand-over", DriverHandOver(second, backToBack));
    Print("20 ms apart, answered by a polling thread", PollingThread(first, spaced));
    Print("20 ms apart, through the hand-over", DriverHandOver(second, spaced));
    return 0;
}
