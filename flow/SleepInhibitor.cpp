#include "flow/SleepInhibitor.h"

#include <unistd.h>

#include <utility>

#include "platform/LogindInhibitor.h"

namespace {

const platform::InhibitRequest kRequest{"sleep:shutdown:idle", "ZQ-5310 firmware update",
                                        "Writing the radio's firmware", "block"};

}  // namespace

SleepInhibitor::SleepInhibitor(std::chrono::milliseconds busLimit, std::string busAddress)
    : limit(busLimit), address(std::move(busAddress)) {}

// The asker ends by its deadline, so the wait here is bounded too.
SleepInhibitor::~SleepInhibitor() {
    Hold(false);
    if (asker.joinable()) asker.join();
}

void SleepInhibitor::Hold(bool writing) {
    std::unique_lock<std::mutex> guard(mutex);
    if (writing == wanted) return;
    wanted = writing;
    if (!writing) {
        // logind lets the lock go when its last descriptor closes.
        if (lock >= 0) close(lock);
        lock = -1;
        return;
    }
    if (lock >= 0 || asking) return;
    asking = true;
    guard.unlock();
    // The last asker has said its answer: joining it waits for nothing.
    if (asker.joinable()) asker.join();
    asker = std::thread([this] { Ask(); });
}

void SleepInhibitor::Ask() {
    const platform::InhibitResult result = platform::LogindInhibitor(address).Take(kRequest, limit);
    std::lock_guard<std::mutex> guard(mutex);
    asking = false;
    if (result.fd >= 0 && wanted && lock < 0)
        lock = result.fd;
    else if (result.fd >= 0)
        close(result.fd);  // the writing ended while the bus was being asked
    if (result.fd < 0 && !warned) {
        warned = true;
        failure = result.failure;
    }
}

std::optional<std::string> SleepInhibitor::TakeFailure() {
    std::lock_guard<std::mutex> guard(mutex);
    return std::exchange(failure, std::nullopt);
}
