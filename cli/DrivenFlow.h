#pragma once
#include <string_view>

#include "base/WakePlan.h"

namespace cli {

// What the terminal's event loop drives: ticks, typed lines, the end of the
// keyboard, Ctrl+C and hang-ups in; whether it is over and its exit code out.
class DrivenFlow {
  public:
    virtual ~DrivenFlow() = default;
    virtual void Begin() = 0;
    virtual void Tick() = 0;
    // When the next tick has work.
    virtual WakePlan NextWake() = 0;
    virtual void Answer(std::string_view line) = 0;
    virtual void InputClosed() = 0;
    virtual void Interrupt() = 0;
    virtual void HangUp() = 0;
    // The terminal was resized (SIGWINCH) to `columns`.
    virtual void Resized(int columns) { (void)columns; }
    // SIGTERM: like a hang-up, unless the flow can stop at an area's end.
    virtual void Terminate() { HangUp(); }
    virtual bool Finished() const = 0;
    virtual int ExitCode() const = 0;
};

}  // namespace cli
