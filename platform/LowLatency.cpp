/*
 * Resolves a device path to its real node, then looks up that node's file name among udev's
 * usb-serial devices to read the latency timer; a step that fails yields none.
 */
#include "platform/LowLatency.h"

#include <libudev.h>

#include <cstdlib>
#include <filesystem>

namespace platform {

std::optional<int> LatencyTimerOfTty(const std::string& ttyName) {
    udev* context = udev_new();
    if (context == nullptr) return std::nullopt;
    std::optional<int> ms;
    if (udev_device* port =
            udev_device_new_from_subsystem_sysname(context, "usb-serial", ttyName.c_str())) {
        // The text belongs to the udev device, so it is parsed before the unref.
        const char* text = udev_device_get_sysattr_value(port, "latency_timer");
        char* end = nullptr;
        const long value = text != nullptr ? std::strtol(text, &end, 10) : -1;
        // end equals text when no digits were found; characters after the number are tolerated.
        if (text != nullptr && end != text && value >= 0 && value <= 1000)
            ms = static_cast<int>(value);
        udev_device_unref(port);
    }
    udev_unref(context);
    return ms;
}

std::optional<int> LatencyTimerMs(const std::string& devicePath) {
    std::error_code error;
    const std::filesystem::path device = std::filesystem::canonical(devicePath, error);
    if (error) return std::nullopt;
    return LatencyTimerOfTty(device.filename().string());
}

}  // namespace platform
