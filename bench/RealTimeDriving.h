#pragma once
// For benchmarks that drive the sequence against the virtual radio on a real
// pseudo-terminal, on real time: a private ports folder, and one tick of the
// loop as the window makes it (the port's send pump, then a short pause).
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <string>

#include "tests/support/ScopedEnvironment.h"

namespace bench {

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

}  // namespace bench
