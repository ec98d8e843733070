#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/JobRunner.h"
#include "flow/FlowDoors.h"

// What one search attempt found.
struct PortSearchAnswer {
    int port = -1;  // as PortFinderDoor::FindRadioPort
    std::string identity;
    // Every radio present, listed only when asked for and several were found.
    std::vector<FoundRadio> radios;
    std::vector<text::LeftOutDevice> leftOut;
};

// Runs the finder's search attempts where the runner puts them, so that a
// window's event loop never waits on a walk over the system's devices. The
// finder is used by one attempt at a time and by nothing else while one runs.
// An attempt shares the finder and owns its answer's slot: one stuck on a
// wedged device is left to its queue's exit rule, and this object need not
// wait for it.
class PortSearchAttempts {
  public:
    PortSearchAttempts(std::shared_ptr<PortFinderDoor> finder, JobRunner run);

    // Only when !Busy(). An attempt the runner runs at once is answered
    // before this returns.
    void Begin(bool listWhenSeveral);
    // An attempt runs, or its answer waits to be taken.
    bool Busy() const { return current != nullptr; }
    // The answer of the latest attempt begun, once; none while it runs or
    // when Drop() came after its start.
    std::optional<PortSearchAnswer> Take();
    // The answer of the attempt running now will not be taken.
    void Drop();

  private:
    // Written by the attempt, read here once `done`.
    struct Attempt {
        std::mutex mutex;
        bool done = false;
        PortSearchAnswer answer;
    };
    static PortSearchAnswer Search(PortFinderDoor& from, bool listWhenSeveral);

    std::shared_ptr<PortFinderDoor> finder;
    JobRunner run;
    std::shared_ptr<Attempt> current;
    bool dropped = false;
};

// A finder its caller keeps alive, for attempts run at once: each ends within
// Begin(), so none can outlive it.
inline std::shared_ptr<PortFinderDoor> BorrowedFinder(PortFinderDoor& finder) {
    return {std::shared_ptr<void>(), &finder};
}
