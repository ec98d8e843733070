#pragma once
#include <QObject>
#include <QSocketNotifier>
#include <memory>
#include <string>

#include "base/WakePlan.h"

class thrProg;

namespace cli {

class DrivenFlow;

// Runs a flow (one radio's or several radios') in a Qt Core event loop, which the serial port's
// send pump needs: ticks from the window's driver thread whenever the flow has work, typed lines
// from stdin as they come, and Ctrl+C and hang-ups through a self-pipe, so that nothing ever blocks
// the loop.
class TerminalDriver : public QObject {
    Q_OBJECT

  public:
    explicit TerminalDriver(DrivenFlow& flow);
    ~TerminalDriver() override;
    TerminalDriver(const TerminalDriver&) = delete;
    TerminalDriver& operator=(const TerminalDriver&) = delete;

    // Installs the Ctrl+C and hang-up handlers; false when the pipe cannot be made.
    bool Install();
    // Runs until the flow finishes; returns its exit code.
    int Run();

  private:
    WakePlan OnTick();
    void OnInput();
    void OnSignal();
    void QuitWhenFinished();
    void WakeDriver();

    DrivenFlow& flow;
    std::unique_ptr<thrProg> driver;
    std::unique_ptr<QSocketNotifier> inputNotifier;
    std::unique_ptr<QSocketNotifier> signalNotifier;
    std::string pendingInput;
};

}  // namespace cli
