#pragma once
// The real serial port, counting what the sequence sends, so that an echo
// fault can be aimed at the first byte a given step sends.
#include "sequence/CommSeqLink.h"

namespace campaign {

class CountingLink final : public SeqLink {
  public:
    long Sent() const { return sent; }

    bool Open(int portNumber, const char* settings) override {
        return port.Open(portNumber, settings);
    }
    void Close() override { port.Close(); }
    bool IsOpen() const override { return port.IsOpen(); }
    bool WriteFailed() const override { return port.WriteFailed(); }
    void Send(const uint8_t* data, int count) override {
        if (port.IsOpen() && count > 0) sent += count;
        port.Send(data, count);
    }
    unsigned Receive(uint8_t* buffer, unsigned maxCount) override {
        return port.Receive(buffer, maxCount);
    }
    unsigned InputCount() override { return port.InputCount(); }
    unsigned PendingOutput() override { return port.PendingOutput(); }
    int FreeSendSpace() override { return port.FreeSendSpace(); }
    bool SetRtsControl(uint8_t mode) override { return port.SetRtsControl(mode); }
    bool SetDtrControl(uint8_t mode) override { return port.SetDtrControl(mode); }
    bool SetBaudRate(unsigned baud) override { return port.SetBaudRate(baud); }

  private:
    CommSeqLink port;
    long sent = 0;
};

}  // namespace campaign
