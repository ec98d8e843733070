#pragma once
// A link to the radio that counts what the sequence sends and takes in, so
// that an echo fault can be aimed at the first byte a given step sends.
#include <cstdint>
#include <functional>
#include <string>

#include "bench/campaign/RunTrace.h"
#include "sequence/SeqLink.h"

namespace campaign {

class CountingLink final : public SeqLink {
  public:
    // `onOpen` runs at each open, before anything is sent on it.
    CountingLink(SeqLink& counted, RunTrace* t, std::function<void()> onOpen = {})
        : port(counted), trace(t), opened(std::move(onOpen)) {}
    long Sent() const { return sent; }
    // Of every byte sent, in order: two runs that sent the same bytes agree.
    uint64_t SentDigest() const { return digest; }
    long SentSinceOpen() const { return sent - sentAtOpen; }
    long ReceivedSinceOpen() const { return received - receivedAtOpen; }

    bool Open(int portNumber, const char* settings) override {
        if (!port.Open(portNumber, settings)) return false;
        sentAtOpen = sent;
        receivedAtOpen = received;
        if (opened) opened();
        return true;
    }
    void Close() override { port.Close(); }
    void DiscardOutput() override { port.DiscardOutput(); }
    bool IsOpen() const override { return port.IsOpen(); }
    bool WriteFailed() const override { return port.WriteFailed(); }
    bool LineGone() const override { return port.LineGone(); }
    void Send(const uint8_t* data, int count) override {
        if (port.IsOpen() && count > 0) {
            sent += count;
            for (int i = 0; i < count; ++i) digest = (digest ^ data[i]) * kFnvPrime;
        }
        port.Send(data, count);
        if (trace && count > 0)
            trace->Note("sent " + std::to_string(count) + ", " + std::to_string(sent) + " in all");
    }
    unsigned Receive(uint8_t* buffer, unsigned maxCount) override {
        const unsigned got = port.Receive(buffer, maxCount);
        received += got;
        if (trace && got > 0) trace->Note("took in " + std::to_string(got));
        return got;
    }
    unsigned InputCount() override { return port.InputCount(); }
    int PollHandle() const override { return port.PollHandle(); }
    unsigned PendingOutput() override { return port.PendingOutput(); }
    int FreeSendSpace() override { return port.FreeSendSpace(); }
    bool SetRtsControl(uint8_t mode) override { return port.SetRtsControl(mode); }
    bool SetDtrControl(uint8_t mode) override { return port.SetDtrControl(mode); }
    bool SetBaudRate(unsigned baud) override { return port.SetBaudRate(baud); }

  private:
    static constexpr uint64_t kFnvPrime = 1099511628211ULL;

    SeqLink& port;
    RunTrace* trace;
    std::function<void()> opened;
    long sent = 0;
    long sentAtOpen = 0;
    long received = 0;
    long receivedAtOpen = 0;
    uint64_t digest = 14695981039346656037ULL;
};

}  // namespace campaign
