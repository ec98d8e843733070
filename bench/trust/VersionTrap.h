#pragma once
// Whether a failed run left the trap set: a half-written area whose version
// text in the identification block already equals the image's, so that only
// the record of unfinished areas can tell the next run to write it again.
#include "sim/VirtualRadio.h"

namespace trust {

bool ShowsTheImagesVersion(const sim::VirtualRadio& radio, int area);

}  // namespace trust
