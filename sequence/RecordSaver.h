#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/TickClock.h"
#include "sequence/RecordProblem.h"

// Runs the record's reads and changes of its file, one at a time and in the
// order given, and hands back what each came to. The product's saver works on
// a thread of its own (RecordWorker); a world on simulated time saves at once,
// so that a save costs that time nothing.
class RecordSaver {
  public:
    using Job = std::function<RecordProblem()>;
    // A job's tag and what it came to.
    using Done = std::pair<int, RecordProblem>;

    virtual ~RecordSaver() = default;
    virtual void Post(int tag, Job job) = 0;
    // The jobs finished since the last call.
    virtual std::vector<Done> TakeDone() = 0;
    // Waits until every job posted has run, or `bound` has passed; false then.
    virtual bool Settle(std::chrono::milliseconds bound) = 0;
    // The same, with the bound on `clock`.
    virtual bool Settle(const TickClock& clock, uint32_t boundMs) = 0;
    // Leaves the jobs it has to themselves, unwaited for: for a job stuck on
    // a hung folder. Nothing may be posted after.
    virtual void Abandon() = 0;
};

// Makes a saver whose destruction lets the jobs still waiting run for up to
// `exitWait`.
using RecordSaverMaker = std::function<std::unique_ptr<RecordSaver>(std::chrono::milliseconds)>;
