#pragma once
// The sequence's door to the radio on simulated time: a serial port whose
// bytes cross the simulated line, read and written at the radio's present time.
#include "sequence/SeqLink.h"
#include "sim/SimulatedRadio.h"

namespace campaign {

class SimulatedLine final : public SeqLink {
  public:
    explicit SimulatedLine(sim::SimulatedRadio& r) : radio(r) {}

    bool Open(int portNumber, const char*) override {
        open = radio.UpdaterOpen(portNumber);
        writeFailed = false;
        return open;
    }
    void Close() override {
        if (open) radio.UpdaterClose();
        open = false;
    }
    void DiscardOutput() override {
        if (open) radio.UpdaterDiscardUnsent();
    }
    bool IsOpen() const override { return open; }
    bool WriteFailed() const override { return writeFailed; }
    bool LineGone() const override { return open && !radio.UpdaterConnected(); }
    void Send(const uint8_t* data, int count) override {
        if (!open || count <= 0) return;
        if (!radio.UpdaterSend(data, static_cast<size_t>(count))) writeFailed = true;
    }
    unsigned Receive(uint8_t* buffer, unsigned maxCount) override {
        return open ? static_cast<unsigned>(radio.UpdaterRead(buffer, maxCount)) : 0;
    }
    unsigned InputCount() override {
        return open ? static_cast<unsigned>(radio.UpdaterInputCount()) : 0;
    }
    unsigned PendingOutput() override {
        return open ? static_cast<unsigned>(radio.UpdaterUnsent()) : 0;
    }
    int FreeSendSpace() override {
        return open ? kDriverQueue - static_cast<int>(radio.UpdaterUnsent()) : 0;
    }
    bool SetRtsControl(uint8_t) override { return open; }
    bool SetDtrControl(uint8_t) override { return open; }
    bool SetBaudRate(unsigned) override { return open; }

  private:
    // As much as a serial driver's output queue holds.
    static constexpr int kDriverQueue = 1024;

    sim::SimulatedRadio& radio;
    bool open = false;
    bool writeFailed = false;
};

}  // namespace campaign
