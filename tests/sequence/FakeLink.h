#pragma once
// A scripted serial link for the sequence's unit tests: it records what the
// sequence does to the port, echoes what it sends (unless told otherwise) and
// hands each send to a responder that plays the radio.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "sequence/SeqLink.h"

class FakeLink : public SeqLink {
  public:
    using Responder = std::function<void(const uint8_t* data, int count)>;

    bool Open(int portNumber, const char* settings) override {
        calls.push_back("open " + std::to_string(portNumber) + " " + settings);
        ++openAttempts;
        // As a serial device: one open at a time.
        if (open) return false;
        bool ok = openDefault;
        if (!openResults.empty()) {
            ok = openResults.front();
            openResults.pop_front();
        }
        if (ok) {
            open = true;
            writeFailed = false;
            dtrAtOpen = dtr;
            rtsAtOpen = rts;
            Feed(feedOnOpen);
        }
        return ok;
    }
    void Close() override {
        calls.push_back("close");
        open = false;
        writeFailed = false;
        input.clear();
    }
    void DiscardOutput() override {
        calls.push_back("discard");
        pending = 0;
    }
    bool IsOpen() const override { return open; }
    platform::OpenFailure LastOpenFailure() const override {
        platform::OpenFailure failure;
        if (!open) failure.kind = openFailure;
        return failure;
    }
    bool WriteFailed() const override { return writeFailed; }
    void Send(const uint8_t* data, int count) override {
        if (!open) return;
        sent.insert(sent.end(), data, data + count);
        sends.emplace_back(data, data + count);
        if (failWrites) writeFailed = true;
        if (echo) {
            for (int i = 0; i < count; ++i)
                input.push_back(static_cast<uint8_t>(data[i] ^ (corruptEcho ? 0x01 : 0x00)));
        }
        if (respond) respond(data, count);
    }
    unsigned Receive(uint8_t* buffer, unsigned maxCount) override {
        unsigned n = 0;
        while (n < maxCount && !input.empty()) {
            buffer[n++] = input.front();
            input.pop_front();
        }
        return n;
    }
    unsigned InputCount() override { return static_cast<unsigned>(input.size()); }
    int PollHandle() const override { return open ? pollHandle : -1; }
    unsigned PendingOutput() override { return pending; }
    int FreeSendSpace() override { return open ? 1024 - static_cast<int>(pending) : 0; }
    bool SetRtsControl(uint8_t mode) override {
        rts = mode;
        calls.push_back("rts " + std::to_string(mode));
        return open;
    }
    bool SetDtrControl(uint8_t mode) override {
        dtr = mode;
        calls.push_back("dtr " + std::to_string(mode));
        return open;
    }
    bool SetBaudRate(unsigned b) override {
        baud = b;
        calls.push_back("baud " + std::to_string(b));
        return open;
    }

    // What a radio left on the line, there at every open.
    std::vector<uint8_t> feedOnOpen;

    void Feed(const std::vector<uint8_t>& bytes) {
        input.insert(input.end(), bytes.begin(), bytes.end());
    }
    void Feed(const std::string& text) { input.insert(input.end(), text.begin(), text.end()); }
    int CountSent(uint8_t byte) const {
        int n = 0;
        for (uint8_t b : sent) n += b == byte;
        return n;
    }

    // Script.
    std::deque<bool> openResults;
    bool openDefault = true;
    platform::OpenFailureKind openFailure = platform::OpenFailureKind::kOther;
    bool echo = true;
    bool corruptEcho = false;
    bool failWrites = false;
    unsigned pending = 0;
    int pollHandle = -1;  // what PollHandle() gives while open
    Responder respond;

    // Record.
    std::deque<uint8_t> input;
    std::vector<uint8_t> sent;
    std::vector<std::vector<uint8_t>> sends;
    std::vector<std::string> calls;
    int openAttempts = 0;
    bool open = false;
    bool writeFailed = false;
    uint8_t dtr = 0xEE, rts = 0xEE, dtrAtOpen = 0xEE, rtsAtOpen = 0xEE;
    unsigned baud = 0;
};
