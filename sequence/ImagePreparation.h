#pragma once
#include <functional>
#include <future>
#include <memory>

#include "base/clsMotS.h"
#include "sequence/AreaTable.h"

// An area's images as state 13 prepares them.
struct AreaImages {
    const AreaParams* params = nullptr;
    std::unique_ptr<clsMotS> loader;  // CPU areas only
    std::unique_ptr<clsMotS> main;
};

// Prepares an area's images on a thread of its own: filling and loading the
// 16-MB main CPU area takes a tenth of a second on a busy machine, which the
// thread stepping the sequence (a window's) must not spend.
class ImagePreparation {
  public:
    using Prepare = std::function<AreaImages(int area)>;
    enum class Where { kInline, kBackground };

    // Waits for a preparation still running: it may read the image source.
    ~ImagePreparation();

    // Takes effect from the next Begin().
    void RunIn(Where w) { where = w; }
    // An inline preparation is ready when this returns. Nothing when `area` is being prepared or
    // ready to take; a preparation of another area is waited for and dropped.
    void Begin(int area, Prepare prepare);
    bool Ready() const;
    // Begun and not ready yet.
    bool Busy() const { return pending.valid() && !Ready(); }
    // Only when Ready().
    AreaImages Take();

  private:
    std::future<AreaImages> pending;
    int pendingArea = 0;
    Where where = Where::kInline;
};
