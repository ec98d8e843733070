#pragma once
// The radio's end of the cable as the radio's engine drives it: a
// pseudo-terminal master (PtyLink) or a serial device such as a USB gadget's
// tty (DeviceLink).
#include <string>

namespace sim {

class RadioLink {
  public:
    virtual ~RadioLink() = default;

    // Brings the radio onto the line as COM `port` of `folder` with this text,
    // where the link registers itself (a device is named by the system instead).
    virtual bool Open(const std::string& folder, int port, const std::string& deviceText,
                      std::string& error) = 0;
    virtual void Close() = 0;
    // The radio left the line (a restart or a vanish), after Close(); the next
    // Open() brings it back.
    virtual void Unplug() {}
    // After the line hung up under the radio: opens it again where that makes
    // the radio reachable again; false when it does not.
    virtual bool Revive() { return false; }
    virtual bool IsOpen() const = 0;
    // The descriptor the radio reads and writes.
    virtual int Master() const = 0;
    virtual const std::string& SlavePath() const = 0;
    // Throws away what the updater has not read yet, as a real radio's reset does.
    virtual void DiscardSlaveInput() = 0;
    // Readable when the updater closed its end, where the link can tell; -1 otherwise.
    virtual int CloseWatch() const = 0;
    // True when the updater closed its end since the last call.
    virtual bool TakeCloseEvents() = 0;
};

}  // namespace sim
