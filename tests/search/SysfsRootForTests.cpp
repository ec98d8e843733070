/*
 * Supplies usbfind::SysfsRoot() for tests, answering /sys until SetSysfsRootForTests() puts
 * another path into the string both share.
 */
#define USBFIND_BUILDING
#include "tests/search/SysfsRootForTests.h"

#include <string>

#include "usbfind/SysfsRoot.h"

namespace {
std::string& Root() {
    static std::string root = "/sys";
    return root;
}
}  // namespace

void SetSysfsRootForTests(const char* root) {
    Root() = root;
}

namespace usbfind {

std::string SysfsRoot() {
    return Root();
}

}  // namespace usbfind
