#include "sequence/ImagePreparation.h"

#include <utility>

void ImagePreparation::Begin(int area, Prepare prepare) {
    if (pending && pendingArea == area) return;
    pendingArea = area;
    pending = std::make_shared<Prepared>();
    if (where == Where::kInline) {
        pending->images = prepare(area);
        pending->done = true;
        return;
    }
    queue.Post([prepare = std::move(prepare), slot = pending, area] {
        AreaImages images = prepare(area);
        std::lock_guard<std::mutex> hold(slot->mutex);
        slot->images = std::move(images);
        slot->done = true;
    });
}

bool ImagePreparation::Ready() const {
    if (!pending) return false;
    std::lock_guard<std::mutex> hold(pending->mutex);
    return pending->done;
}

AreaImages ImagePreparation::Take() {
    AreaImages taken;
    {
        std::lock_guard<std::mutex> hold(pending->mutex);
        taken = std::move(pending->images);
    }
    pending.reset();
    return taken;
}
