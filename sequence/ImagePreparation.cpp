/*
 * Runs one image preparation at a time, inline or on a thread, and holds its result until taken.
 */
#include "sequence/ImagePreparation.h"

#include <chrono>
#include <utility>

ImagePreparation::~ImagePreparation() {
    if (pending.valid()) pending.wait();
}

void ImagePreparation::Begin(int area, Prepare prepare) {
    if (pending.valid() && pendingArea == area) return;
    if (pending.valid()) pending.wait();
    pendingArea = area;
    if (where == Where::kBackground) {
        // Without the async policy the call could be deferred, and Ready() would then never turn
        // true.
        pending = std::async(std::launch::async, std::move(prepare), area);
        return;
    }
    std::promise<AreaImages> now;
    now.set_value(prepare(area));
    pending = now.get_future();
}

bool ImagePreparation::Ready() const {
    return pending.valid() &&
           pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

AreaImages ImagePreparation::Take() {
    // Leaves the future invalid, so the next Begin() for this area prepares afresh.
    return pending.get();
}
