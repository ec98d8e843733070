#pragma once
#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <vector>

// Signals taken from their default action and handed to the event loop of
// the thread that built this: a handler may do nothing but write a byte to a
// pipe, which the loop then reads. Only one may exist at a time, since a
// handler reaches nothing but that pipe; the default actions come back with
// its end.
class CaughtSignals {
  public:
    using Handler = std::function<void(int signalNumber)>;

    CaughtSignals(std::vector<int> numbers, Handler handler);
    ~CaughtSignals();
    CaughtSignals(const CaughtSignals&) = delete;
    CaughtSignals& operator=(const CaughtSignals&) = delete;

    // Every handler is in place; false when the pipe or a handler could not
    // be made (those signals keep their default action).
    bool Installed() const { return installed; }

  private:
    void Drain();

    const std::vector<int> numbers;
    const Handler handler;
    int readEnd = -1;
    bool installed = false;
    std::unique_ptr<QSocketNotifier> notifier;
};
