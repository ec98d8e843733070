#pragma once
#include <cstdint>

#include "platform/OpenFailure.h"

// The narrow door through which the update sequence talks to the radio's
// serial port. The program uses the adapter over the real port; unit tests put
// a scripted fake behind the same door.
class SeqLink {
  public:
    virtual ~SeqLink() = default;

    virtual bool Open(int portNumber, const char* settings) = 0;
    virtual void Close() = 0;
    // Drops output not yet on the line, before a close after a failure.
    virtual void DiscardOutput() {}
    virtual bool IsOpen() const = 0;
    // A write of the port fell short since the last Open.
    virtual bool WriteFailed() const = 0;
    // The radio has left the open port (unplugged, or gone from the line):
    // nothing more will come, so no time-out needs to be waited for.
    virtual bool LineGone() const { return false; }
    virtual void Send(const uint8_t* data, int count) = 0;
    // Reads what is already waiting, never waits.
    virtual unsigned Receive(uint8_t* buffer, unsigned maxCount) = 0;
    virtual unsigned InputCount() = 0;
    // A descriptor that polls readable when input arrives; -1 for none.
    virtual int PollHandle() const { return -1; }
    // Bytes not yet on the line: the driver's queue plus the unsent queue.
    virtual unsigned PendingOutput() = 0;
    virtual int FreeSendSpace() = 0;
    virtual bool SetRtsControl(uint8_t mode) = 0;
    virtual bool SetDtrControl(uint8_t mode) = 0;
    virtual bool SetBaudRate(unsigned baud) = 0;
    // Why the last Open failed; links without a device have no reason to give.
    virtual platform::OpenFailure LastOpenFailure() const { return {}; }
};
