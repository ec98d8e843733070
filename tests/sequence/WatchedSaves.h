#pragma once
// The product's record savers, watched from a test: every job first passes a
// gate that the test may close, as a folder that stops answering (a dead
// network home) holds a save, and the test may wait until the savers made
// have done their jobs, as the next run's open of the record would.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "sequence/RecordWorker.h"
#include "sequence/clsUnfinishedAreas.h"

class WatchedSaves {
  public:
    WatchedSaves() = default;
    WatchedSaves(const WatchedSaves&) = delete;
    WatchedSaves& operator=(const WatchedSaves&) = delete;
    // Opens the gate and waits until no held job still has its copy of it.
    ~WatchedSaves() {
        Open();
        const std::weak_ptr<Gate> watch = gate;
        gate.reset();
        while (!watch.expired()) std::this_thread::yield();
    }

    // A record's access through these savers, its waits bounded on `clock`.
    RecordAccess Access(const TickClock& clock = SystemTickClock()) {
        return {&clock, [gate = std::weak_ptr<Gate>(gate),
                         live = live](std::chrono::milliseconds exitWait) {
                    return std::unique_ptr<RecordSaver>(
                        new Saver(RecordWorker::Make(exitWait), gate, live));
                }};
    }
    // `job`, made to pass the gate first.
    RecordSaver::Job Gated(RecordSaver::Job job) const {
        return [gate = gate, job = std::move(job)] {
            gate->Pass();
            return job();
        };
    }

    void Close() { gate->Set(true); }
    void Open() { gate->Set(false); }
    // How many jobs have come to the gate while it was closed.
    int Held() const { return gate->held; }
    // Waits until every live saver has run what it was given.
    void Settle() {
        std::lock_guard<std::mutex> hold(live->mutex);
        for (RecordSaver* saver : live->savers) saver->Settle(std::chrono::seconds(30));
    }

  private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool closed = false;
        std::atomic<int> held{0};
        void Set(bool close) {
            std::lock_guard<std::mutex> hold(mutex);
            closed = close;
            opened.notify_all();
        }
        void Pass() {
            std::unique_lock<std::mutex> hold(mutex);
            if (closed) ++held;
            opened.wait(hold, [this] { return !closed; });
        }
    };
    struct Live {
        std::mutex mutex;
        std::set<RecordSaver*> savers;
    };
    class Saver final : public RecordSaver {
      public:
        Saver(std::unique_ptr<RecordSaver> real, std::weak_ptr<Gate> g, std::shared_ptr<Live> l)
            : inner(std::move(real)), gate(std::move(g)), live(std::move(l)) {
            std::lock_guard<std::mutex> hold(live->mutex);
            live->savers.insert(inner.get());
        }
        ~Saver() override {
            std::lock_guard<std::mutex> hold(live->mutex);
            live->savers.erase(inner.get());
        }
        // A job holds the gate while it lives, so that the gate outlives it.
        void Post(int tag, Job job) override {
            inner->Post(tag, [gate = gate.lock(), job = std::move(job)] {
                if (gate) gate->Pass();
                return job();
            });
        }
        std::vector<Done> TakeDone() override { return inner->TakeDone(); }
        bool Settle(std::chrono::milliseconds bound) override { return inner->Settle(bound); }
        bool Settle(const TickClock& clock, uint32_t boundMs) override {
            return inner->Settle(clock, boundMs);
        }
        void Abandon() override { inner->Abandon(); }

      private:
        std::unique_ptr<RecordSaver> inner;
        std::weak_ptr<Gate> gate;
        std::shared_ptr<Live> live;
    };

    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::shared_ptr<Live> live = std::make_shared<Live>();
};
