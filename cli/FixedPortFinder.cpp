#include "cli/FixedPortFinder.h"

#include <sys/stat.h>

#include <string>

#include "platform/ComPortPath.h"

namespace cli {

int FixedPortFinder::FindRadioPort() {
    const std::string path = platform::ComPortPath(port);
    struct stat info {};
    // stat follows a ports-folder link: a link to a vanished device is no radio.
    if (path.empty() || stat(path.c_str(), &info) != 0) return -1;
    return port;
}

}  // namespace cli
