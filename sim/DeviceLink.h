#pragma once
// The radio's end of the cable on a serial device the system made, such as a
// USB gadget's tty: the device's name is the system's, and a restart leaves
// the bus through a command given by whoever set the device up.
#include <string>

#include "sim/RadioLink.h"

namespace sim {

class DeviceLink : public RadioLink {
  public:
    // `restartCommand` runs through the shell as `<command> down` when the
    // radio leaves the line and `<command> up` when it comes back; "" leaves
    // the device on the line across a restart.
    DeviceLink(std::string devicePath, std::string restartCommand);
    ~DeviceLink() override;
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    bool Open(const std::string& folder, int port, const std::string& deviceText,
              std::string& error) override;
    void Close() override;
    void Unplug() override;
    bool Revive() override;
    bool IsOpen() const override { return fd >= 0; }
    int Master() const override { return fd; }
    const std::string& SlavePath() const override { return openPath; }
    void DiscardSlaveInput() override;
    // A device does not tell the far end's open or close.
    int CloseWatch() const override { return -1; }
    bool TakeCloseEvents() override { return false; }

  private:
    bool OpenDevice(std::string& error);

    std::string devicePath;
    std::string restartCommand;
    std::string openPath;
    int fd = -1;
    bool unplugged = false;
};

// Runs `command` through the shell with `argument` as its first argument and
// waits for it; true when it ended with 0.
bool RunHook(const std::string& command, const std::string& argument);

}  // namespace sim
