#pragma once
#include <string_view>

// An area's name as the messages give it: "MAIN CPU" for area 1 and so on;
// "" for a number that names no area.
std::string_view AreaName(int area);
