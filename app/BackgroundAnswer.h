#pragma once
#include <QObject>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "base/BackgroundQueue.h"

// Works a slow question (a walk over /proc, the doctor's look at the computer)
// out in the background and hands the answer to the thread that made this
// object, through its event loop, so that the window never waits for it. Only
// the latest question's answer is handed over; asking anew or Drop() makes
// earlier answers stale. Each question has a queue of its own, so that one
// stuck on a process that does not answer holds up no later one.
class BackgroundAnswer {
  public:
    using Question = std::function<std::string()>;
    using Receive = std::function<void(const std::string&)>;

    // `exitWait`: what a question still being worked gets at the exit.
    explicit BackgroundAnswer(std::chrono::milliseconds wait = std::chrono::seconds(1))
        : exitWait(wait) {
        mailbox->receiver = &receiver;
    }
    // Questions still being worked get a moment to end, then are left to
    // their threads (see BackgroundQueue): a question owns all it uses, and
    // its answer then goes nowhere.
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
    // Where a worked answer goes: nowhere once this object is gone.
    struct Mailbox {
        std::mutex mutex;
        QObject* receiver = nullptr;
    };
    struct Asked {
        std::unique_ptr<BackgroundQueue> queue;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void ForgetFinished();

    std::chrono::milliseconds exitWait;
    QObject receiver;  // lives on the asking thread; answers queue to it
    std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
    std::list<Asked> asked;
    uint64_t latest = 0;
    bool waiting = false;
};
