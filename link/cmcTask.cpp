#include "link/cmcTask.h"

cmcTask::cmcTask() : QTimer(nullptr) {
    setTimerType(Qt::PreciseTimer);
    Arm(-1);
    connect(this, &QTimer::timeout, this, [this] { OnFire(); });
}

void cmcTask::Bind(Handler h, void* t) {
    handler = h;
    target = t;
}

void cmcTask::Arm(int interval) {
    intervalMs = interval;
    if (interval < 0) {
        stop();
    } else {
        start(interval == 0 ? 1 : interval);
    }
    stopped = !isActive();
}

void cmcTask::Unbind() {
    handler = nullptr;
    target = nullptr;
    Arm(-1);
}

void cmcTask::ReleaseLater() {
    releaseRequested = true;
    Arm(1);
}

void cmcTask::OnFire() {
    if (releaseRequested) {
        // Deleting a timer inside its own signal is not safe in Qt; the
        // deferred delete ends its life right after this event.
        stop();
        deleteLater();
        return;
    }
    if (busy || !handler) return;
    busy = true;
    handler(target, this);
    busy = false;
}
