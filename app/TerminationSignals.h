#pragma once
#include <QObject>
#include <QSocketNotifier>
#include <memory>

// SIGTERM and SIGHUP (a logout, a closed session) as an event of the loop
// that built this, in place of the default action, which would end the
// process in the middle of an area. Only one may exist at a time: a signal
// handler reaches nothing but the write end of its pipe.
class TerminationSignals : public QObject {
    Q_OBJECT

  public:
    TerminationSignals();
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // The handlers are in place; false when the pipe or a handler could not
    // be made (the signals then keep their default action).
    bool Installed() const { return installed; }

  signals:
    void Arrived(int signalNumber);

  private:
    void Drain();

    int readEnd = -1;
    bool installed = false;
    std::unique_ptr<QSocketNotifier> notifier;
};
