#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "base/BackgroundQueue.h"
#include "base/clsMotS.h"
#include "sequence/AreaTable.h"

// An area's images as state 13 prepares them.
struct AreaImages {
    const AreaParams* params = nullptr;
    std::unique_ptr<clsMotS> loader;  // CPU areas only
    std::unique_ptr<clsMotS> main;
};

// Prepares an area's images, in the background when asked: filling and
// loading the 16-MB main CPU area takes a tenth of a second on a busy machine,
// which the thread stepping the sequence (a window's) must not spend. A
// preparation owns its `prepare` and its result's slot, so one still running
// at the exit is left to its queue's rule and nothing here waits for it.
class ImagePreparation {
  public:
    using Prepare = std::function<AreaImages(int area)>;
    enum class Where { kInline, kBackground };

    // `exitWait`: what a background preparation still running gets at the exit.
    explicit ImagePreparation(std::chrono::milliseconds exitWait = std::chrono::seconds(1))
        : queue(exitWait) {}

    // Takes effect from the next Begin().
    void RunIn(Where w) { where = w; }
    // An inline preparation is ready when this returns. Nothing when `area` is being prepared or
    // ready to take; a preparation of another area is dropped.
    void Begin(int area, Prepare prepare);
    bool Ready() const;
    // Begun and not ready yet.
    bool Busy() const { return pending != nullptr && !Ready(); }
    // Only when Ready().
    AreaImages Take();

  private:
    struct Prepared {
        mutable std::mutex mutex;
        bool done = false;
        AreaImages images;
    };

    std::shared_ptr<Prepared> pending;
    int pendingArea = 0;
    Where where = Where::kInline;
    BackgroundQueue queue;
};
