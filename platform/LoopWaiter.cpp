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
    // poll() skips negative descriptors.
    pollfd fds[2] = {{wakeHandle, POLLIN, 0}, {inputHandle, POLLIN, 0}};
    timespec limit{};
    limit.tv_sec = static_cast<time_t>(timeoutUs / kUsPerSecond);
    limit.tv_nsec = static_cast<long>(timeoutUs % kUsPerSecond * kNsPerUs);
    const int ready = ppoll(fds, 2, timeoutUs > 0 ? &limit : nullptr, nullptr);
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
        uint64_t wakes = 0;
        [[maybe_unused]] const ssize_t n = read(wakeHandle, &wakes, sizeof wakes);
    }
}

void LoopWaiter::Wake() {
    if (wakeHandle < 0) return;
    const uint64_t one = 1;
    // A full counter already holds a wake-up: nothing is lost.
    [[maybe_unused]] const ssize_t n = write(wakeHandle, &one, sizeof one);
}

}  // namespace platform
