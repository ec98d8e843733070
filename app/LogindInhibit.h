#pragma once
#include <chrono>
#include <string>
#include <vector>

// Asks logind, over the system bus, for an inhibitor lock, speaking the bus's
// protocol directly on its socket so that every step (connecting,
// authenticating, the call) ends by one deadline: a bus that accepts and never
// answers costs at most that long, and leaves no thread or connection behind.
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

// `address` is a bus address as in DBUS_SYSTEM_BUS_ADDRESS ("" for the
// system bus's own: that variable, else the standard socket).
InhibitResult TakeLogindInhibitor(const InhibitRequest& request, std::chrono::milliseconds limit,
                                  const std::string& address = "");

// The bus address's socket paths, in the order to try: "unix:path=" as given,
// "unix:abstract=" with a leading '\0'; other transports are left out.
std::vector<std::string> BusSocketPaths(const std::string& address);
