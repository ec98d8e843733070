/*
 * Answers with the fixed path /sys, without checking that it exists.
 */
#include "usbfind/SysfsRoot.h"

namespace usbfind {

std::string SysfsRoot() {
    return "/sys";
}

}  // namespace usbfind
