#pragma once
#include <memory>
#include <string>

#include "platform/InstanceLock.h"

// The process's environment: the single-instance lock and the COM port number
// chosen by the last successful port search (kept in memory only, so every
// run starts on port 1).
class clsEnviron {
  public:
    static constexpr const char* kLockName = "Ovak QA-4242K APP Exclusive Mutex ZQ-5310";

    // Takes the lock at once. A non-empty `lockScope` keeps the lock apart
    // from the programs' own (tests give each a folder of their own).
    explicit clsEnviron(const char* mutexName, const std::string& lockScope = "");
    ~clsEnviron();
    clsEnviron(const clsEnviron&) = delete;
    clsEnviron& operator=(const clsEnviron&) = delete;

    // 1 when this process holds the lock; 0 when another does or it could not be made.
    int IsFirstInstance() const { return firstInstance; }
    // Why the lock is not ours, when IsFirstInstance() is 0.
    const platform::LockFailure& LockFailure() const { return mutexHandle->Failure(); }
    // The socket names where the lock's holder takes a second start's call.
    platform::UserSocketNames CallNames() const;
    int PortNumber();
    // A number outside MinPort() to MaxPort() is ignored; returns PortNumber().
    int SetPortNumber(int n);
    int MinPort() const { return minPort; }
    int MaxPort() const { return maxPort; }

  private:
    const char* mutexName;
    int firstInstance = 0;
    std::unique_ptr<platform::InstanceLock> mutexHandle;
    int minPort = 1;
    int maxPort = 256;
    int portNumber = 1;
};
