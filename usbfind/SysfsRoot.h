#pragma once
#include <string>

namespace usbfind {

// Where the search reads sysfs. The shipped library's answer is /sys; the
// search's unit tests link the same search code with an answer of their own.
std::string SysfsRoot();

}  // namespace usbfind
