/*
 * Each question runs on its own thread, and its answer is posted back to the asking thread, where
 * the number taken at asking decides whether it is still wanted.
 */
#include "app/BackgroundAnswer.h"

#include <QMetaObject>

BackgroundAnswer::~BackgroundAnswer() {
    for (Worker& worker : workers) worker.thread.join();
    // Answers already queued go with `receiver`, unread.
}

void BackgroundAnswer::JoinFinished() {
    for (auto it = workers.begin(); it != workers.end();) {
        // A worker still at its question is skipped, so that asking anew does not wait for it.
        if (!it->done->load()) {
            ++it;
            continue;
        }
        it->thread.join();
        it = workers.erase(it);
    }
}

void BackgroundAnswer::Ask(Question question, Receive receive) {
    JoinFinished();
    const uint64_t id = ++latest;
    waiting = true;
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread(
        [this, id, done, question = std::move(question), receive = std::move(receive)]() mutable {
            std::string answer = question();
            QMetaObject::invokeMethod(
                &receiver,
                [this, id, answer = std::move(answer), receive = std::move(receive)] {
                    if (id != latest) return;
                    waiting = false;
                    receive(answer);
                },
                Qt::QueuedConnection);
            // Set last, so that a join that follows waits only for the thread to return.
            done->store(true);
        });
    workers.push_back({std::move(thread), std::move(done)});
}
