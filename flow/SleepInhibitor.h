#pragma once
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "flow/FlowDoors.h"

// Holds a logind inhibitor lock against sleep, shutdown and idle while the
// radio is being written, through the system bus. logind keeps the lock as
// long as the descriptor it handed out stays open, so a crash releases it
// too. The bus is asked on a thread of its own, with a deadline for the whole
// exchange: the loop that drives the radio never waits for it, and a bus
// that does not answer costs the update nothing but the guard, which
// TakeFailure tells once, for the front end to say in its own output.
class SleepInhibitor final : public SleepGuardDoor {
  public:
    static constexpr std::chrono::milliseconds kBusLimit{2000};

    // `limit` bounds each request to the bus; `address` "" is the system bus.
    explicit SleepInhibitor(std::chrono::milliseconds limit = kBusLimit, std::string address = "");
    ~SleepInhibitor() override;
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    void Hold(bool writing) override;
    std::optional<std::string> TakeFailure() override;

  private:
    void Ask();

    const std::chrono::milliseconds limit;
    const std::string address;
    std::mutex mutex;
    std::thread asker;
    int lock = -1;
    bool wanted = false;
    bool asking = false;
    bool warned = false;
    std::optional<std::string> failure;  // not yet taken
};
