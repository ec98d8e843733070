#include "flow/PortSearchAttempts.h"

#include <utility>

PortSearchAttempts::~PortSearchAttempts() {
    Join();
}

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
    if (where == Where::kInline) {
        answer = Search(finder, listWhenSeveral);
        return;
    }
    running = true;
    workerDone = false;
    worker = std::thread([this, listWhenSeveral] {
        workerAnswer = Search(finder, listWhenSeveral);
        workerDone = true;
    });
}

std::optional<PortSearchAnswer> PortSearchAttempts::Take() {
    if (running && workerDone) {
        Join();
        if (!dropped) answer = std::move(workerAnswer);
    }
    std::optional<PortSearchAnswer> taken = std::move(answer);
    answer.reset();
    return taken;
}

void PortSearchAttempts::Drop() {
    dropped = true;
    answer.reset();
}

void PortSearchAttempts::Join() {
    if (worker.joinable()) worker.join();
    running = false;
}
