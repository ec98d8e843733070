#pragma once
#include <QThread>
#include <atomic>
#include <functional>

// The driver thread: hands one tick at a time to the thread of `target` (the
// UI thread), waits until it has run, pauses 1 ms, and again, until stopped.
// It touches nothing but the hand-over.
class thrProg : public QThread {
    Q_OBJECT

  public:
    static constexpr unsigned long kPauseMs = 1;

    // Starts at once at the lowest priority. Never give it the window as its
    // parent: the window must outlive the thread, not own its deletion.
    thrProg(QObject& target, std::function<void()> tick);
    ~thrProg() override;

    // Call on target's thread. After it returns no tick runs again: a pending
    // hand-over is served as a no-op while the thread is joined.
    void StopAndJoin();
    bool Stopping() const { return stopRequested.load(); }

  protected:
    void run() override;

  private:
    QObject* target;
    std::function<void()> tick;
    std::atomic<bool> stopRequested{false};
};
