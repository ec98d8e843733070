#include "flow/PortSearchAttempts.h"

#include <utility>

PortSearchAttempts::PortSearchAttempts(std::shared_ptr<PortFinderDoor> f, JobRunner r)
    : finder(std::move(f)), run(std::move(r)) {}

PortSearchAnswer PortSearchAttempts::Search(PortFinderDoor& from, bool listWhenSeveral) {
    PortSearchAnswer found;
    found.port = from.FindRadioPort();
    found.identity = from.RadioIdentity();
    if (found.port == 0 && listWhenSeveral) found.radios = from.ListRadios();
    found.leftOut = from.LeftOut();
    return found;
}

void PortSearchAttempts::Begin(bool listWhenSeveral) {
    if (Busy()) return;
    dropped = false;
    current = std::make_shared<Attempt>();
    run([finder = finder, attempt = current, listWhenSeveral] {
        PortSearchAnswer found = Search(*finder, listWhenSeveral);
        std::lock_guard<std::mutex> hold(attempt->mutex);
        attempt->answer = std::move(found);
        attempt->done = true;
    });
}

std::optional<PortSearchAnswer> PortSearchAttempts::Take() {
    if (!current) return std::nullopt;
    std::optional<PortSearchAnswer> taken;
    {
        std::lock_guard<std::mutex> hold(current->mutex);
        if (!current->done) return std::nullopt;
        if (!dropped) taken = std::move(current->answer);
    }
    current.reset();
    return taken;
}

void PortSearchAttempts::Drop() {
    dropped = true;
}
