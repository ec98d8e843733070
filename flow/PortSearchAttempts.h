#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "flow/FlowDoors.h"

// What one search attempt found.
struct PortSearchAnswer {
    int port = -1;  // as PortFinderDoor::FindRadioPort
    std::string identity;
    // Every radio present, listed only when asked for and several were found.
    std::vector<FoundRadio> radios;
    std::vector<text::LeftOutDevice> leftOut;
};

// Runs the finder's search attempts, either on the calling thread or on a
// thread of their own, so that a window's event loop never waits on a walk
// over the system's devices. The finder is used by one attempt at a time and
// by nothing else while one runs.
class PortSearchAttempts {
  public:
    enum class Where { kInline, kBackground };

    PortSearchAttempts(PortFinderDoor& f, Where w) : finder(f), where(w) {}
    // Waits for an attempt still running: it uses the finder.
    ~PortSearchAttempts();
    PortSearchAttempts(const PortSearchAttempts&) = delete;
    PortSearchAttempts& operator=(const PortSearchAttempts&) = delete;

    // Takes effect from the next attempt.
    void RunIn(Where w) { where = w; }
    // Only when !Busy(). An inline attempt is answered before this returns.
    void Begin(bool listWhenSeveral);
    // An attempt runs, or its answer waits to be taken.
    bool Busy() const { return running || answer.has_value(); }
    // The answer of the latest attempt begun, once; none while it runs or
    // when Drop() came after its start.
    std::optional<PortSearchAnswer> Take();
    // The answer of the attempt running now will not be taken.
    void Drop();

  private:
    static PortSearchAnswer Search(PortFinderDoor& from, bool listWhenSeveral);
    void Join();

    PortFinderDoor& finder;
    Where where;
    std::thread worker;
    std::atomic<bool> workerDone{false};
    PortSearchAnswer workerAnswer;  // written by the worker before workerDone
    bool running = false;
    bool dropped = false;
    std::optional<PortSearchAnswer> answer;
};
