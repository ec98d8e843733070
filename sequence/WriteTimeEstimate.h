#pragma once
// How long an area takes to write at the line's pace, worked out from the
// work itself: every byte the updater puts on the line at 38400 baud (8N1, so
// ten bits a byte), the echo and answer that each exchange waits for, the
// protocol's own pauses and the wait over the radio's restart. The radio's
// flash time is its own and not known here; a paced radio without one takes
// this long.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "firmware/BuiltInImages.h"

// What writing one area puts on the line.
struct AreaWork {
    int64_t bytesOut = 0;   // from the updater, escapes included
    int64_t bytesBack = 0;  // the radio's answers, beyond the echoes
    int64_t turns = 0;      // exchanges that wait for the radio before going on
    int64_t waitMs = 0;     // drains, the write pause and the reset wait
};

class WriteTimeEstimate {
  public:
    using ImageSource = std::function<ImageRecordView(int area, bool loader)>;

    explicit WriteTimeEstimate(ImageSource images);

    // From the area's first byte to the next area's, its restart included.
    // The images are read once per area, on the first ask.
    int64_t AreaMs(int area);
    const AreaWork& WorkOf(int area);

    // Line time of a byte, in microseconds.
    static double ByteUs();

  private:
    AreaWork Count(int area) const;

    ImageSource images;
    std::array<std::optional<AreaWork>, 5> work;
};
