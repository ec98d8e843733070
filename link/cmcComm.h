#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "link/cmcBuff.h"
#include "platform/SerialDevice.h"

class TickClock;
class cmcTask;

// The serial port to the radio. It keeps its own copy of every line setting
// and applies the whole copy at once; setters on a closed port keep the new
// value for the next Open. Bytes go out through a send queue that a timer
// hands to the driver in chunks; reads never wait.
class cmcComm {
  public:
    cmcComm();
    // The write time-out runs on `clock` (tests pass a faster one).
    explicit cmcComm(const TickClock& clock);
    ~cmcComm();
    cmcComm(const cmcComm&) = delete;
    cmcComm& operator=(const cmcComm&) = delete;

    bool Open(int portNumber, const char* settings);
    // Every Open goes to this device path, whatever the port number ("": the
    // COM port's own path). A path is opened as given, so a link that follows
    // the radio (/dev/serial/by-id/...) finds it again after its restart.
    void UseDevicePath(std::string path) { fixedPath = std::move(path); }
    void Close();
    // Drops the unsent queue and the driver's pending output; for a close
    // after a failed write, which must not wait for them to drain.
    void DiscardOutput();
    bool IsOpen() const;
    bool WriteFailed() const { return writeFailed; }
    // The open port's device has gone: the radio was unplugged or vanished.
    bool LineGone() const { return handle.HungUp(); }
    bool ApplyState();

    void Send(const uint8_t* data, int count);
    void SendPump();
    unsigned Receive(uint8_t* buffer, unsigned maxCount);

    unsigned InputCount() const;
    // Polls readable when input arrives; -1 while closed.
    int PollHandle() const { return handle.PollHandle(); }
    unsigned DriverOutputCount() const;
    unsigned PendingOutput() const;
    int FreeSendSpace() const;

    bool SetRtsControl(uint8_t mode);
    bool SetDtrControl(uint8_t mode);
    bool SetBaudRate(unsigned baud);

    // Field `index` (from 0) of `text` split at `separator`; none when the
    // text is missing or has fewer fields. Empty fields count.
    static std::optional<std::string> SplitField(const char* text, char separator, int index);

    // Read-only views of the settings copy and the pump.
    unsigned BaudRate() const { return baudRate; }
    uint8_t ByteSize() const { return byteSize; }
    uint8_t StopBits() const { return stopBits; }
    bool ParityCheck() const;
    uint8_t DtrControl() const;
    uint8_t RtsControl() const;
    int PortNumber() const { return portNumber; }
    unsigned WriteMultiplierMs() const { return handle.WriteMultiplierMs(); }
    bool PumpStopped() const;
    int PumpIntervalMs() const;
    // Why the last Open failed (kind kNone after a good one), for the user.
    const platform::OpenFailure& LastOpenFailure() const { return openFailure; }
    // The device itself: what the modem lines were asked to be.
    const platform::SerialDevice& Device() const { return handle; }

  private:
    bool ParseSettings(const char* settings);
    bool FailOpen(const std::string& reason);
    std::string DevicePath(int number) const;
    platform::SerialLineSettings LineSettings() const;
    bool Flag(int byte, uint8_t mask) const;
    void SetFlag(int byte, uint8_t mask, bool on);
    uint8_t FlagField(int byte, uint8_t mask, int shift) const;
    void SetFlagField(int byte, uint8_t mask, int shift, uint8_t value);

    platform::SerialDevice handle;
    platform::OpenFailure openFailure;
    int portNumber = 0;
    std::string fixedPath;
    bool writeFailed = false;
    uint32_t inQueueSize = 32000;
    uint32_t outQueueSize = 1024;
    cmcBuff sendQueue;
    uint32_t baudRate = 9600;
    // Line flags bit for bit in the two bytes of a device control block:
    // binary mode and continue-after-XOFF on, RTS on, DTR off, no flow control.
    std::array<uint8_t, 2> lineFlags = {0x81, 0x10};
    uint8_t byteSize = 8;
    uint8_t parity = 0;
    uint8_t stopBits = 0;
    uint8_t xonChar = 0x11;
    uint8_t xoffChar = 0x13;
    uint8_t errorChar = 0x3F;
    uint8_t eofChar = 0xFD;
    uint8_t evtChar = 0xFE;
    // Owned; handed to the timer's self-release when it still runs at the end.
    std::unique_ptr<cmcTask> pump;
};
