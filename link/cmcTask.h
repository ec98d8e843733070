#pragma once
#include <QTimer>

// A timer that runs one bound handler with one bound object on every firing,
// never re-entrantly, and that can be told to destroy itself on its next
// firing while an event for it may still be on its way.
class cmcTask : public QTimer {
  public:
    using Handler = void (*)(void* target, cmcTask* task);

    cmcTask();

    void Bind(Handler handler, void* target);
    void Arm(int intervalMs);
    void Unbind();
    // Forget the object after this call: it deletes itself on its next firing.
    void ReleaseLater();

    int IntervalMs() const { return intervalMs; }
    bool Stopped() const { return stopped; }

  private:
    void OnFire();

    Handler handler = nullptr;
    void* target = nullptr;
    int intervalMs = -1;
    bool busy = false;
    bool releaseRequested = false;
    bool stopped = true;
};
