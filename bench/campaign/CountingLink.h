/*
 * Forwards each call to an owned CommSeqLink and keeps running totals of the bytes handed to Send
 * and returned by Receive. Open notes both totals, so that the SinceOpen figures count from the
 * latest successful open while the totals run on across reopenings. With a trace given, transfers
 * are noted there too.
 */
#pragma once
// The real serial port, counting what the sequence sends, so that an echo
// fault can be aimed at the first byte a given step sends.
#include <functional>
#include <string>

#include "bench/campaign/RunTrace.h"
#include "sequence/CommSeqLink.h"

namespace campaign {

class CountingLink final : public SeqLink {
  public:
    explicit CountingLink(RunTrace* t = nullptr) : trace(t) {}
    long Sent() const { return sent; }
    long SentSinceOpen() const { return sent - sentAtOpen; }
    long ReceivedSinceOpen() const { return received - receivedAtOpen; }
    // Called at each open, before anything is sent on it.
    void SetOpenHook(std::function<void()> hook) { onOpen = std::move(hook); }

    bool Open(int portNumber, const char* settings) override {
        // A failed open leaves the marks alone and skips the hook, so the SinceOpen figures still
        // refer to the open before.
        if (!port.Open(portNumber, settings)) return false;
        sentAtOpen = sent;
        receivedAtOpen = received;
        // Comes after the marks are set, so a hook that asks for SentSinceOpen() gets 0.
        if (onOpen) onOpen();
        return true;
    }
    void Close() override { port.Close(); }
    bool IsOpen() const override { return port.IsOpen(); }
    bool WriteFailed() const override { return port.WriteFailed(); }
    void Send(const uint8_t* data, int count) override {
        // Counts what is asked of an open port, before the port has taken it.
        if (port.IsOpen() && count > 0) sent += count;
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
    unsigned PendingOutput() override { return port.PendingOutput(); }
    int FreeSendSpace() override { return port.FreeSendSpace(); }
    bool SetRtsControl(uint8_t mode) override { return port.SetRtsControl(mode); }
    bool SetDtrControl(uint8_t mode) override { return port.SetDtrControl(mode); }
    bool SetBaudRate(unsigned baud) override { return port.SetBaudRate(baud); }

  private:
    CommSeqLink port;
    // Not owned and may be null; it must outlive this link.
    RunTrace* trace;
    std::function<void()> onOpen;
    long sent = 0;
    long sentAtOpen = 0;
    long received = 0;
    long receivedAtOpen = 0;
};

}  // namespace campaign
