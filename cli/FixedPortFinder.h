#pragma once
#include <string>

#include "app/FlowDoors.h"

namespace cli {

// The port search for --port N: each attempt finds the radio on COM N when
// its device is there, so that a radio restarting after area 1 or 4 is waited
// for exactly as the search waits for it.
class FixedPortFinder final : public PortFinderDoor {
  public:
    explicit FixedPortFinder(int n) : port(n) {}
    // --port PATH: the device at path, known by the nominal number n.
    FixedPortFinder(int n, std::string devicePath) : port(n), path(std::move(devicePath)) {}
    int FindRadioPort() override;
    std::string DevicePath(int n) const override;
    // A fixed port carries no device text: whichever radio is there.
    std::string RadioIdentity() const override { return {}; }

  private:
    int port;
    std::string path;  // "" for the COM port's own path
};

}  // namespace cli
