#include "app/BackgroundAnswer.h"

#include <QMetaObject>

BackgroundAnswer::~BackgroundAnswer() {
    std::lock_guard<std::mutex> hold(mailbox->mutex);
    mailbox->receiver = nullptr;
    // Answers already queued go with `receiver`, unread; `asked` goes after this.
}

void BackgroundAnswer::ForgetFinished() {
    asked.remove_if([](const Asked& a) { return a.done->load(); });
}

void BackgroundAnswer::Ask(Question question, Receive receive) {
    ForgetFinished();
    const uint64_t id = ++latest;
    waiting = true;
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto queue = std::make_unique<BackgroundQueue>(exitWait);
    queue->Post([this, id, done, box = mailbox, question = std::move(question),
                 receive = std::move(receive)]() mutable {
        std::string answer = question();
        question = nullptr;
        std::lock_guard<std::mutex> hold(box->mutex);
        // Gone: `this` and `receive` may be too, and are not touched.
        if (box->receiver != nullptr)
            QMetaObject::invokeMethod(
                box->receiver,
                [this, id, answer = std::move(answer), receive = std::move(receive)] {
                    if (id != latest) return;
                    waiting = false;
                    receive(answer);
                },
                Qt::QueuedConnection);
        done->store(true);
    });
    asked.push_back({std::move(queue), std::move(done)});
}
