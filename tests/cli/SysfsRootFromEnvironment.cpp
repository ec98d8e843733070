// The search code for one end-to-end test: it reads the sysfs tree the test
// names, so a radio "on a USB device" needs no device. Never shipped.
#include <cstdlib>
#include <string>

#include "usbfind/SysfsRoot.h"

namespace usbfind {

std::string SysfsRoot() {
    const char* root = std::getenv("ZQ5310_TEST_SYSFS_ROOT");
    return root != nullptr && *root != '\0' ? root : "/sys";
}

}  // namespace usbfind
