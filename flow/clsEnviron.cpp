#include "flow/clsEnviron.h"

#include "platform/ComPortPath.h"

clsEnviron::clsEnviron(const char* name, const std::string& lockScope)
    : mutexName(name), minPort(platform::kFirstComPort), maxPort(platform::kLastComPort) {
    portNumber = minPort;
    mutexHandle = std::make_unique<platform::InstanceLock>(mutexName, lockScope);
    firstInstance = mutexHandle->Held() ? 1 : 0;
}

// The lock is held until the process ends; the handle closes with it.
clsEnviron::~clsEnviron() = default;

// A name of its own beside the lock's: the terminal program holds the lock
// without taking calls, and a caller must find nobody there at once.
platform::UserSocketNames clsEnviron::CallNames() const {
    return mutexHandle->SiblingNames(".call");
}

int clsEnviron::PortNumber() {
    if (portNumber < minPort || portNumber > maxPort) portNumber = minPort;
    return portNumber;
}

int clsEnviron::SetPortNumber(int n) {
    if (n >= minPort && n <= maxPort) portNumber = n;
    return PortNumber();
}
