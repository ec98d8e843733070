#pragma once
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "flow/FlowDoors.h"

// Holds a logind inhibitor lock against sleep, shutdown and idle while the
// radio is being written, through the system bus. logind keeps the lock as
// long as the descriptor it handed out stays open, so a crash releases it
// too. The bus is asked on a thread of its own, with a deadline for the whole
// exchange: the loop that drives the radio never waits for it, and a bus
// that does not answer costs the update nothing but the guard, told once.
class SleepInhibitor final : public SleepGuardDoor {
  public:
    static constexpr std::chrono::milliseconds kBusLimit{2000};
    // Told, on the asking thread, why the first request that failed failed.
    using FailureSink = std::function<void(const std::string& failure)>;

    // `limit` bounds each request to the bus; `address` "" is the system bus.
    explicit SleepInhibitor(FailureSink told, std::chrono::milliseconds limit = kBusLimit,
                            std::string address = "");
    // The front ends' sink: the failure, worded, on standard error.
    static FailureSink SayOnStandardError();
    ~SleepInhibitor() override;
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    void Hold(bool writing) override;

  private:
    void Ask();

    const FailureSink told;
    const std::chrono::milliseconds limit;
    const std::string address;
    std::mutex mutex;
    std::thread asker;
    int lock = -1;
    bool wanted = false;
    bool asking = false;
    bool warned = false;
};
