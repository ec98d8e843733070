#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/LowLatency.h"

// Sees every byte the sequence sends to and receives from the radio, for the
// session log's byte counts and trace. Called on the sequence's thread, inside
// the link's calls: it must be quick.
class LinkObserver {
  public:
    virtual ~LinkObserver() = default;
    virtual void Sent(const uint8_t* data, size_t count) = 0;
    virtual void Received(const uint8_t* data, size_t count) = 0;
    // The port opened, and what its driver answered to low latency.
    virtual void PortOpened(const platform::LowLatencyReport& /*lowLatency*/) {}
};
