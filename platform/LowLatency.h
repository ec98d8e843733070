#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// What a serial port's driver answered when asked, at open, to pass received
// bytes on at once (ASYNC_LOW_LATENCY), and the USB adapter's latency timer
// read back where sysfs shows one. Asking is no failure, whatever the answer.
struct LowLatencyReport {
    enum class Answer : uint8_t {
        kNotAsked,       // the port is not open
        kNoSuchSetting,  // the driver has no serial settings (a pseudo-terminal)
        kAlreadyOn,
        kGranted,
        kRefused,
    };
    Answer answer = Answer::kNotAsked;
    std::string detail;          // the system's words for kNoSuchSetting and kRefused
    std::optional<int> timerMs;  // the adapter's latency timer; none without one

    bool operator==(const LowLatencyReport&) const = default;
};

// The latency timer of the usb-serial port behind `devicePath` (a link is
// followed); none for a port without one.
std::optional<int> LatencyTimerMs(const std::string& devicePath);
// The same for a port by its kernel name, e.g. "ttyUSB0", as udev shows it.
std::optional<int> LatencyTimerOfTty(const std::string& ttyName);

}  // namespace platform
