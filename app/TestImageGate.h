#pragma once
#include <string>

// Keeps a build's synthetic test images off real radios. A radio is virtual
// only when it is reached through the ports folder and is a pseudo-terminal
// there (the virtual radio's own kind of link); every other device may be a
// real radio and is written with synthetic images only when the user asked
// for it explicitly.
class TestImageGate {
  public:
    // The option that lets a synthetic build write a real radio.
    static constexpr const char* kAllowOption = "--allow-test-images";

    TestImageGate(bool syntheticImages, bool allowedOnRealRadios)
        : synthetic(syntheticImages), allowed(allowedOnRealRadios) {}

    bool Synthetic() const { return synthetic; }
    // Why the radio behind devicePath must not be written; "" when it may.
    // portsFolder is the ZQ5310_PORTS folder ("" when none).
    std::string Refusal(const std::string& devicePath, const std::string& portsFolder) const;

  private:
    bool synthetic;
    bool allowed;
};

// The device path leads, from inside portsFolder, to a pseudo-terminal.
bool IsVirtualRadioPath(const std::string& devicePath, const std::string& portsFolder);
