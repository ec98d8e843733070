#pragma once
#include <QThread>
#include <atomic>
#include <functional>

#include "base/WakePlan.h"
#include "platform/LoopWaiter.h"

// The driver thread: hands one tick at a time to the thread of `target` (the
// UI thread), waits until it has run, then sleeps until what the tick
// returned says: the radio's next bytes, the next deadline, or Wake().
// It touches nothing but the hand-over and the poll.
class thrProg : public QThread {
  public:
    using Tick = std::function<WakePlan()>;

    // Starts at once at the lowest priority. Never give it the window as its
    // parent: the window must outlive the thread, not own its deletion.
    thrProg(QObject& target, Tick tick);
    ~thrProg() override;

    // Call on target's thread. After it returns no tick runs again: a pending
    // hand-over is served as a no-op while the thread is joined.
    void StopAndJoin();
    bool Stopping() const { return stopRequested.load(); }
    // Ends the current sleep, so the next tick comes at once; for an event
    // outside the ticks (a button) that may change what the loop waits for.
    void Wake() { waiter.Wake(); }

  protected:
    void run() override;

  private:
    QObject* target;
    Tick tick;
    std::atomic<bool> stopRequested{false};
    platform::LoopWaiter waiter;
};
