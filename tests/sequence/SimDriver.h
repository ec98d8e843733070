#pragma once
// Drives a sequence against the virtual radio the way the window does: one
// Step(), then the queued Qt events (the port's send pump), then a short
// pause; after code 24 it waits for the radio's port to come back and calls
// Start() again.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <string>
#include <vector>

#include "sequence/clsMainSeq.h"
#include "sim/VirtualRadio.h"
#include "tests/support/ScopedEnvironment.h"

namespace zqtest {

// A private ports folder for one radio, named by ZQ5310_PORTS while it lives.
class PortsFolder {
  public:
    PortsFolder() { variables.Set("ZQ5310_PORTS", Path()); }
    std::string Path() const { return dir.path().toStdString(); }

  private:
    QTemporaryDir dir;
    ScopedEnvironment variables;
};

inline void OneTick(unsigned pauseUs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (pauseUs) QThread::usleep(pauseUs);
}

// Steps until a nonzero code (returned, then cleared) or `timeoutMs` of real time.
inline int StepUntilCode(clsMainSeq& seq, int timeoutMs, unsigned pauseUs = 1000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        const int code = seq.Step();
        OneTick(pauseUs);
        if (code != 0) {
            seq.ClearError();
            return code;
        }
    }
    return 0;
}

inline bool WaitForRestart(sim::VirtualRadio& radio, int restartsBefore, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (radio.Report().restarts > restartsBefore && radio.IsOnline()) return true;
        OneTick(1000);
    }
    return false;
}

// A whole run as the window makes it; returns every code up to the end or the
// first failure.
inline std::vector<int> RunAsWindow(clsMainSeq& seq, sim::VirtualRadio& radio,
                                    int codeTimeoutMs = 60000, unsigned pauseUs = 1000) {
    std::vector<int> codes;
    seq.SetPortNumber(radio.Port());
    seq.Start();
    while (codes.size() < 16) {
        const int restarts = radio.Report().restarts;
        const int code = StepUntilCode(seq, codeTimeoutMs, pauseUs);
        codes.push_back(code);
        if (code == kEventRestart) {
            if (!WaitForRestart(radio, restarts, 20000)) break;
            seq.SetPortNumber(radio.Port());
            seq.Start();
        } else if (code == kEventUpdatePlan || code == kEventDowngradePlan) {
            seq.Start();
        } else if (code < kFirstEventCode || code == kEventFinished) {
            break;
        }
    }
    return codes;
}

}  // namespace zqtest
