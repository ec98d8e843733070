#pragma once
#include <chrono>
#include <string>
#include <utility>

namespace platform {

struct InhibitRequest {
    std::string what;
    std::string who;
    std::string why;
    std::string mode;
};

struct InhibitResult {
    int fd = -1;          // the lock: logind keeps it until this closes
    std::string failure;  // why there is none, in plain words
};

// Asks logind, over the system bus, for an inhibitor lock. Connecting, the
// authentication and the call all share one deadline, kept by our own loop
// around the bus library: a bus that accepts and never answers costs at most
// that long and leaves no connection behind.
class LogindInhibitor {
  public:
    // `address` is a bus address ("unix:path=..."); "" means the system bus
    // as the bus library finds it (DBUS_SYSTEM_BUS_ADDRESS, else the
    // standard socket).
    explicit LogindInhibitor(std::string busAddress = "") : address(std::move(busAddress)) {}

    InhibitResult Take(const InhibitRequest& request, std::chrono::milliseconds limit) const;

  private:
    std::string address;
};

}  // namespace platform
