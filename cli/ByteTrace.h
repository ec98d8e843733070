#pragma once
#include <cstdint>
#include <ostream>
#include <string>

#include "sequence/LinkObserver.h"

namespace cli {

// -v: every byte to and from the radio on a stream as it goes, in hex, a line
// for each write and each read ("> 05", "< 05 4F 56 ..."), 16 bytes a line at
// most; the bytes also reach `next` (the session log), when given.
class ByteTrace final : public LinkObserver {
  public:
    ByteTrace(std::ostream& out, LinkObserver* next);

    void Sent(const uint8_t* data, size_t count) override;
    void Received(const uint8_t* data, size_t count) override;
    void PortOpened(const platform::LowLatencyReport& lowLatency) override;

  private:
    void Write(char direction, const uint8_t* data, size_t count);

    std::ostream& out;
    LinkObserver* next;
};

}  // namespace cli
