#include "platform/LogindInhibitor.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

struct BusCloser {
    // Closing without a flush: a bus that takes nothing must not hold us.
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;

struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

struct Answer {
    bool arrived = false;
    InhibitResult result;
};

std::string BusFailure(const char* doing, int negativeErrno) {
    return std::string(doing) + ": " + std::strerror(-negativeErrno);
}

// sd_bus_start only begins the connection; the rest happens in our loop.
int Connect(const std::string& address, Bus& bus) {
    sd_bus* raw = nullptr;
    if (address.empty()) {
        const int r = sd_bus_open_system(&raw);
        bus.reset(raw);
        return r;
    }
    int r = sd_bus_new(&raw);
    bus.reset(raw);
    if (r < 0) return r;
    if ((r = sd_bus_set_address(raw, address.c_str())) < 0) return r;
    if ((r = sd_bus_set_bus_client(raw, 1)) < 0) return r;
    if ((r = sd_bus_negotiate_fds(raw, 1)) < 0) return r;
    return sd_bus_start(raw);
}

// The descriptor belongs to the reply, which the library frees after this
// returns: the lock we keep is our own duplicate of the one this reply
// carried, whatever else arrived on the connection.
int TakeReply(sd_bus_message* reply, void* data, sd_bus_error* /*unused*/) {
    auto& answer = *static_cast<Answer*>(data);
    answer.arrived = true;
    if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
        answer.result.failure =
            std::string(error->name != nullptr ? error->name : "error") +
            (error->message != nullptr ? std::string(": ") + error->message : std::string());
        return 0;
    }
    int lent = -1;
    if (sd_bus_message_read(reply, "h", &lent) <= 0 || lent < 0) {
        answer.result.failure = "logind answered without a lock";
        return 0;
    }
    answer.result.fd = fcntl(lent, F_DUPFD_CLOEXEC, 3);
    if (answer.result.fd < 0) answer.result.failure = std::strerror(errno);
    return 0;
}

// Turns the library's work into steps, each waiting at most the time left.
std::string RunUntilAnswered(sd_bus* bus, const Answer& answer, Clock::time_point deadline) {
    while (!answer.arrived) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return "the system bus did not answer in time";
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0) return BusFailure("the system bus failed", processed);
        if (processed > 0) continue;
        const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - now);
        const int waited = sd_bus_wait(bus, static_cast<uint64_t>(left.count()));
        if (waited < 0) return BusFailure("the system bus failed", waited);
    }
    return {};
}

}  // namespace

InhibitResult LogindInhibitor::Take(const InhibitRequest& request,
                                    std::chrono::milliseconds limit) const {
    const Clock::time_point deadline = Clock::now() + limit;
    InhibitResult result;
    Bus bus;
    if (const int r = Connect(address, bus); r < 0) {
        result.failure = BusFailure("no system bus", r);
        return result;
    }
    Answer answer;
    sd_bus_slot* raw = nullptr;
    const int r = sd_bus_call_method_async(
        bus.get(), &raw, "org.freedesktop.login1", "/org/freedesktop/login1",
        "org.freedesktop.login1.Manager", "Inhibit", TakeReply, &answer, "ssss",
        request.what.c_str(), request.who.c_str(), request.why.c_str(), request.mode.c_str());
    // Released before the bus, so that no late reply reaches `answer`.
    const Slot slot(raw);
    if (r < 0) {
        result.failure = BusFailure("the call to logind failed", r);
        return result;
    }
    if (std::string failure = RunUntilAnswered(bus.get(), answer, deadline); !failure.empty()) {
        result.failure = std::move(failure);
        return result;
    }
    return answer.result;
}

}  // namespace platform
