#pragma once
#include <functional>

#include "base/BackgroundQueue.h"

// Where a piece of work runs, chosen by whoever builds its user: on a
// background queue for a loop that must never wait on it, or at once for a
// caller that steps its loop itself and wants the answer within the step.
using JobRunner = std::function<void(BackgroundQueue::Job)>;

// The job goes behind the queue's others; the queue's exit rule holds for it.
inline JobRunner RunOn(BackgroundQueue& queue) {
    return [&queue](BackgroundQueue::Job job) { queue.Post(std::move(job)); };
}

// The job runs on the caller's thread before the call returns.
inline JobRunner RunAtOnce() {
    return [](BackgroundQueue::Job job) { job(); };
}
