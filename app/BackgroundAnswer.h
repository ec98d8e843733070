#pragma once
#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>

// Works a slow question (a walk over /proc, the doctor's look at the computer)
// out on a thread of its own and hands the answer to the thread that made this
// object, through its event loop, so that the window never waits for it. Only
// the latest question's answer is handed over; asking anew or Drop() makes
// earlier answers stale.
class BackgroundAnswer {
  public:
    using Question = std::function<std::string()>;
    using Receive = std::function<void(const std::string&)>;

    BackgroundAnswer() = default;
    // Waits for questions still being worked: their workers read nothing of the window.
    ~BackgroundAnswer();
    BackgroundAnswer(const BackgroundAnswer&) = delete;
    BackgroundAnswer& operator=(const BackgroundAnswer&) = delete;

    void Ask(Question question, Receive receive);
    void Drop() {
        ++latest;
        waiting = false;
    }
    bool Waiting() const { return waiting; }

  private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void JoinFinished();

    QObject receiver;  // lives on the asking thread; answers queue to it
    std::list<Worker> workers;
    uint64_t latest = 0;
    bool waiting = false;
};
