/*
 * Sorts open failures into passing and lasting ones; the first passing one starts the window, and
 * each one restarts the gap before the next try.
 */
#include "sequence/OpenRetryWindow.h"

namespace {

bool PassesSoon(platform::OpenFailureKind kind) {
    return kind == platform::OpenFailureKind::kPermissionDenied ||
           kind == platform::OpenFailureKind::kInUse || kind == platform::OpenFailureKind::kGone;
}

}  // namespace

bool OpenRetryWindow::Again(platform::OpenFailureKind kind) {
    if (!PassesSoon(kind) || (waiting && window.Remaining() == 0)) {
        Reset();
        return false;
    }
    // Later refusals must not restart it, or the retries would never end.
    if (!waiting) window.Start(kWindowMs);
    waiting = true;
    gap.Start(kGapMs);
    return true;
}

void OpenRetryWindow::Reset() {
    waiting = false;
    window.Reset();
    gap.Reset();
}
