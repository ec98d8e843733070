#include "app/thrProg.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>

namespace {
constexpr int kJoinSliceMs = 5;
}

thrProg::thrProg(QObject& receiver, std::function<void()> onTick)
    : target(&receiver), tick(std::move(onTick)) {
    start(QThread::LowestPriority);
}

thrProg::~thrProg() {
    StopAndJoin();
}

void thrProg::run() {
    while (!stopRequested.load()) {
        QMetaObject::invokeMethod(
            target,
            [this] {
                if (!stopRequested.load()) tick();
            },
            Qt::BlockingQueuedConnection);
        msleep(kPauseMs);
    }
}

void thrProg::StopAndJoin() {
    stopRequested.store(true);
    // A plain wait() would deadlock while the thread blocks in the hand-over:
    // serve the target's pending calls (now no-ops) until the thread is gone.
    while (!wait(QDeadlineTimer(kJoinSliceMs))) {
        QCoreApplication::sendPostedEvents(target, QEvent::MetaCall);
    }
}
