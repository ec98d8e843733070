#pragma once
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>
#include <string>

namespace cli {

class TerminalFlow;

// Runs a TerminalFlow in a Qt Core event loop, which the serial port's send
// pump needs: a tick every millisecond, typed lines from stdin as they come,
// and Ctrl+C and hang-ups through a self-pipe, so that nothing ever blocks the loop.
class TerminalDriver : public QObject {
    Q_OBJECT

  public:
    explicit TerminalDriver(TerminalFlow& flow);
    ~TerminalDriver() override;
    TerminalDriver(const TerminalDriver&) = delete;
    TerminalDriver& operator=(const TerminalDriver&) = delete;

    // Installs the Ctrl+C and hang-up handlers; false when the pipe cannot be made.
    bool Install();
    // Runs until the flow finishes; returns its exit code.
    int Run();

  private:
    void OnTick();
    void OnInput();
    void OnSignal();
    void QuitWhenFinished();

    TerminalFlow& flow;
    QTimer ticker;
    std::unique_ptr<QSocketNotifier> inputNotifier;
    std::unique_ptr<QSocketNotifier> signalNotifier;
    std::string pendingInput;
};

}  // namespace cli
