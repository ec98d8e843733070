#pragma once
// The flash a radio starts with: the images it compares against, each area's
// preset and the version texts its configuration asks for. Shared by the
// radio on a pseudo-terminal and the one on simulated time.
#include <string>

#include "sim/RadioFlash.h"
#include "sim/VirtualRadio.h"

namespace sim {

// False with `error` set when an area cannot be set up; `imagesLoaded` says
// whether the flash compares against images at all.
bool SetUpFlash(RadioFlash& flash, const RadioConfig& config, bool& imagesLoaded,
                std::string& error);

}  // namespace sim
