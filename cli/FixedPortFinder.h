#pragma once
#include <string>

#include "flow/FlowDoors.h"

namespace cli {

// The port search for --port N: each attempt finds the radio on COM N when
// its device is there, so that a radio restarting after area 1 or 4 is waited
// for exactly as the search waits for it. The radio there is known by the
// text the search would give it, so that the record of unfinished areas keeps
// one radio's entries from another's.
class FixedPortFinder final : public PortFinderDoor {
  public:
    // --port PATH: the device at path, known by the nominal number n; "" for
    // the COM port's own path. `sysfsRoot` is where the USB devices are read.
    FixedPortFinder(int n, std::string devicePath, std::string sysfsRoot)
        : port(n), path(std::move(devicePath)), sysfs(std::move(sysfsRoot)) {}
    int FindRadioPort() override;
    std::string DevicePath(int n) const override;
    std::string RadioIdentity() const override { return identity; }

  private:
    int port;
    std::string path;
    std::string sysfs;
    std::string identity;
};

}  // namespace cli
