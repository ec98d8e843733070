#pragma once
#include <string>

// Keeps a build's synthetic test images off real radios. A radio is virtual
// when its device is a pseudo-terminal (the virtual radio's own kind of link),
// whether reached through the ports folder or given by its own path; every
// other device may be a real radio and is written with synthetic images only
// when the user asked for it explicitly. Only runs that write ask the gate.
class TestImageGate {
  public:
    // The option that lets a synthetic build write a real radio.
    static constexpr const char* kAllowOption = "--allow-test-images";

    TestImageGate(bool syntheticImages, bool allowedOnRealRadios)
        : synthetic(syntheticImages), allowed(allowedOnRealRadios) {}

    bool Synthetic() const { return synthetic; }
    // Why the radio behind devicePath must not be written; "" when it may.
    std::string Refusal(const std::string& devicePath) const;

  private:
    bool synthetic;
    bool allowed;
};

// The device path leads to a pseudo-terminal.
bool IsVirtualRadioPath(const std::string& devicePath);
