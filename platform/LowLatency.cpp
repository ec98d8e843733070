#include "platform/LowLatency.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace platform {

std::optional<int> LatencyTimerMs(const std::string& devicePath, const std::string& sysfsRoot) {
    std::error_code error;
    const std::filesystem::path device = std::filesystem::canonical(devicePath, error);
    if (error) return std::nullopt;
    std::ifstream in(sysfsRoot + "/bus/usb-serial/devices/" + device.filename().string() +
                     "/latency_timer");
    int ms = 0;
    if (!(in >> ms) || ms < 0) return std::nullopt;
    return ms;
}

}  // namespace platform
