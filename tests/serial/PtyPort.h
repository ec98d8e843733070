#pragma once
// A real pseudo-terminal linked as COMn in a private ZQ5310_PORTS folder: the
// port under test opens the link, the test plays the far side on the master.
#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/ScopedEnvironment.h"

namespace zqtest {

class PtyPort {
  public:
    explicit PtyPort(int comNumber = 3);
    ~PtyPort();
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    const std::string& Folder() const { return folder; }
    std::string PathOf(int comNumber) const;
    const std::string& SlavePath() const { return slavePath; }

    // The far side.
    void Write(const std::vector<uint8_t>& bytes);
    // Reads until `count` bytes came or `timeoutMs` passed; returns what came.
    std::vector<uint8_t> Read(size_t count, int timeoutMs = 3000);
    // Everything that arrives until the line stays quiet for `quietMs`.
    std::vector<uint8_t> Drain(int quietMs = 100);
    // The slave's line settings, read through the master.
    termios Settings() const;
    void Hangup();

  private:
    std::string folder;
    std::string slavePath;
    ScopedEnvironment variables;
    int master = -1;
};

std::vector<uint8_t> Pattern(size_t count);

}  // namespace zqtest
