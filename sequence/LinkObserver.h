#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/LowLatency.h"
#include "platform/OpenFailure.h"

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
    // The line's own events, so that a byte trace can be played back: the
    // settings a port opened with, an open that failed, a speed changed, the
    // updater's close, and the radio's end of the line hanging up under it.
    virtual void LineOpened(int /*portNumber*/, const char* /*settings*/) {}
    virtual void OpenFailed(int /*portNumber*/, platform::OpenFailureKind /*kind*/) {}
    virtual void BaudRateSet(unsigned /*baud*/) {}
    virtual void LineClosed() {}
    virtual void LineHungUp() {}
};
