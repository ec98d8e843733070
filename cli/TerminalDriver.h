#pragma once
#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/WakePlan.h"
#include "flow/CaughtSignals.h"

class thrProg;

namespace cli {

class DrivenFlow;
class OutputQueue;

// Standard output's width now, as the flows wrap to it.
int TerminalColumns();

// Runs a flow (one radio's or several radios') in a Qt Core event loop, which the serial port's
// send pump needs: ticks from the window's driver thread whenever the flow has work, typed lines
// from stdin as they come, and Ctrl+C and hang-ups through a self-pipe, so that nothing ever blocks
// the loop. What the flow prints waits in output queues that the loop writes
// whenever their readers take more.
class TerminalDriver : public QObject {
    Q_OBJECT

  public:
    // `columns` reads the terminal's width again after a resize.
    explicit TerminalDriver(DrivenFlow& flow, std::function<int()> columns = TerminalColumns);
    ~TerminalDriver() override;
    TerminalDriver(const TerminalDriver&) = delete;
    TerminalDriver& operator=(const TerminalDriver&) = delete;

    // Installs the Ctrl+C and hang-up handlers; false when the pipe cannot be made.
    bool Install();
    // Written from the loop whenever its reader can take more; it outlives the driver.
    void WatchOutput(OutputQueue& queue);
    // Runs until the flow finishes; returns its exit code.
    int Run();

  private:
    WakePlan OnTick();
    void OnInput();
    void OnSignal(int signalNumber);
    void QuitWhenFinished();
    void WakeDriver();
    void WatchPendingOutput();

    struct WatchedOutput {
        OutputQueue* queue;
        std::unique_ptr<QSocketNotifier> writable;
    };

    DrivenFlow& flow;
    std::function<int()> columns;
    std::unique_ptr<thrProg> driver;
    std::unique_ptr<QSocketNotifier> inputNotifier;
    std::unique_ptr<CaughtSignals> caught;
    std::string pendingInput;
    std::vector<WatchedOutput> outputs;
};

}  // namespace cli
