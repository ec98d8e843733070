/*
 * Maps area numbers, counted from one, to fixed names; the table order is therefore part of the
 * numbering.
 */
#include "text/AreaNames.h"

#include <array>

namespace {

constexpr std::array<std::string_view, 5> kAreaNames = {"MAIN CPU", "CONTROLLER CPU", "SUB CPU",
                                                        "DV DSP", "IF DSP"};

}  // namespace

std::string_view AreaName(int area) {
    if (area < 1 || area > static_cast<int>(kAreaNames.size())) return {};
    return kAreaNames[static_cast<std::size_t>(area - 1)];
}
