#pragma once
#include <cstdint>

namespace platform {

// What a driver loop sleeps on between its steps: a time-out, a descriptor
// that may turn readable, and a wake-up that another thread can give.
class LoopWaiter {
  public:
    LoopWaiter();
    ~LoopWaiter();
    LoopWaiter(const LoopWaiter&) = delete;
    LoopWaiter& operator=(const LoopWaiter&) = delete;

    // Returns once `inputHandle` (when >= 0) is readable, `timeoutUs` has
    // passed (negative: never), or Wake() was called since the last return.
    // A wake-up given before the call ends the next one at once. An input
    // that hung up or failed does not end the wait.
    void Wait(int64_t timeoutUs, int inputHandle);
    // From any thread.
    void Wake();

  private:
    short Poll(int64_t timeoutUs, int inputHandle);

    int wakeHandle = -1;
};

}  // namespace platform
