#include "app/clsEnviron.h"

#include "platform/ComPortPath.h"

clsEnviron::clsEnviron(const char* name, const std::string& lockFolder)
    : mutexName(name), minPort(platform::kFirstComPort), maxPort(platform::kLastComPort) {
    portNumber = minPort;
    mutexHandle = std::make_unique<platform::InstanceLock>(mutexName, lockFolder);
    firstInstance = mutexHandle->Held() ? 1 : 0;
}

// The lock is held until the process ends; the handle closes with it.
clsEnviron::~clsEnviron() = default;

std::string clsEnviron::CallPath() const {
    const std::string& lock = mutexHandle->Path();
    const std::string suffix = ".lock";
    if (lock.size() < suffix.size()) return {};
    return lock.substr(0, lock.size() - suffix.size()) + ".call";
}

int clsEnviron::PortNumber() {
    if (portNumber < minPort || portNumber > maxPort) portNumber = minPort;
    return portNumber;
}

int clsEnviron::SetPortNumber(int n) {
    if (n >= minPort && n <= maxPort) portNumber = n;
    return PortNumber();
}
