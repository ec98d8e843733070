#include "platform/LoopWaiter.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <ctime>

namespace platform {

namespace {
constexpr int64_t kUsPerSecond = 1'000'000;
constexpr int64_t kNsPerUs = 1000;
constexpr int64_t kFallbackUs = 1000;
}  // namespace

LoopWaiter::LoopWaiter() : wakeHandle(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

LoopWaiter::~LoopWaiter() {
    if (wakeHandle >= 0) close(wakeHandle);
}

void LoopWaiter::Wait(int64_t timeoutUs, int inputHandle) {
    if (timeoutUs == 0) return;
    // Without a wake-up descriptor nothing could end a long wait early: look
    // again every millisecond, as a plain loop would.
    if (wakeHandle < 0 && (timeoutUs < 0 || timeoutUs > kFallbackUs)) timeoutUs = kFallbackUs;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const short input = Poll(timeoutUs, inputHandle);
    // A port that hung up or failed polls ready for ever without a byte to
    // read: only the time-out or a wake-up can end this wait then.
    if ((input & (POLLHUP | POLLERR | POLLNVAL)) == 0 || (input & POLLIN) != 0) return;
    if (timeoutUs < 0) {
        Poll(timeoutUs, -1);
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t spentUs =
        (now.tv_sec - start.tv_sec) * kUsPerSecond + (now.tv_nsec - start.tv_nsec) / kNsPerUs;
    if (spentUs < timeoutUs) Poll(timeoutUs - spentUs, -1);
}

// One poll of the wake-up and the input; the input's events, 0 when it was
// not ready.
short LoopWaiter::Poll(int64_t timeoutUs, int inputHandle) {
    // poll() skips negative descriptors.
    pollfd fds[2] = {{wakeHandle, POLLIN, 0}, {inputHandle, POLLIN, 0}};
    timespec limit{};
    limit.tv_sec = static_cast<time_t>(timeoutUs / kUsPerSecond);
    limit.tv_nsec = static_cast<long>(timeoutUs % kUsPerSecond * kNsPerUs);
    const int ready = ppoll(fds, 2, timeoutUs > 0 ? &limit : nullptr, nullptr);
    if (ready <= 0) return 0;
    if ((fds[0].revents & POLLIN) != 0) {
        uint64_t wakes = 0;
        [[maybe_unused]] const ssize_t n = read(wakeHandle, &wakes, sizeof wakes);
        return 0;
    }
    return fds[1].revents;
}

void LoopWaiter::Wake() {
    if (wakeHandle < 0) return;
    const uint64_t one = 1;
    // A full counter already holds a wake-up: nothing is lost.
    [[maybe_unused]] const ssize_t n = write(wakeHandle, &one, sizeof one);
}

}  // namespace platform
