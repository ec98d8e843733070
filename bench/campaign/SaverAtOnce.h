#pragma once
// A record saver that runs each job as it is posted, on the posting thread:
// on simulated time a save of the record must cost that time nothing, as a
// real disk costs the radio nothing, so the sequence finds it done at its
// next look.
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "sequence/RecordSaver.h"

namespace campaign {

class SaverAtOnce final : public RecordSaver {
  public:
    static std::unique_ptr<RecordSaver> Make(std::chrono::milliseconds) {
        return std::make_unique<SaverAtOnce>();
    }
    void Post(int tag, Job job) override { done.emplace_back(tag, job()); }
    std::vector<Done> TakeDone() override { return std::exchange(done, {}); }
    bool Settle(std::chrono::milliseconds) override { return true; }
    bool Settle(const TickClock&, uint32_t) override { return true; }
    void Abandon() override {}

  private:
    std::vector<Done> done;
};

}  // namespace campaign
