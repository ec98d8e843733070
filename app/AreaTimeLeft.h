#pragma once
#include <cstdint>
#include <string>

// The writing screen's line for sighted users: the area's percentage and, once
// the pace is known, the time left, estimated from the pace so far.
class AreaTimeLeft {
  public:
    // The area's writing starts at nowMs (a tick of the window's clock).
    void Start(uint32_t nowMs) { startMs = nowMs; }
    // "42 % written, about 3 minutes left"; progress is 0 to 255.
    std::string Text(uint32_t nowMs, int progress) const;

  private:
    uint32_t startMs = 0;
};
