#include "flow/thrProg.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>

namespace {
constexpr int kJoinSliceMs = 5;
// A hand-over that did not run (the thread is stopping) is tried again this soon.
constexpr int64_t kRetryUs = 1000;
}  // namespace

thrProg::thrProg(QObject& receiver, Tick onTick) : target(&receiver), tick(std::move(onTick)) {
    start(QThread::LowestPriority);
}

thrProg::~thrProg() {
    StopAndJoin();
}

void thrProg::run() {
    while (!stopRequested.load()) {
        WakePlan plan = WakePlan::After(kRetryUs);
        QMetaObject::invokeMethod(
            target,
            [this, &plan] {
                if (!stopRequested.load()) plan = tick();
            },
            Qt::BlockingQueuedConnection);
        if (stopRequested.load()) break;
        waiter.Wait(plan.timeoutUs, plan.inputHandle);
    }
}

void thrProg::StopAndJoin() {
    stopRequested.store(true);
    waiter.Wake();
    // A plain wait() would deadlock while the thread blocks in the hand-over:
    // serve the target's pending calls (now no-ops) until the thread is gone.
    while (!wait(QDeadlineTimer(kJoinSliceMs))) {
        QCoreApplication::sendPostedEvents(target, QEvent::MetaCall);
    }
}
