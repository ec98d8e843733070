#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/LowLatency.h"
#include "platform/OpenFailure.h"

class TickClock;

namespace platform {

// Parity scheme codes, numbered as the serial settings of the link number them.
enum class SerialParity : uint8_t { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };

// Stop-bit codes: one, one and a half, two.
enum class SerialStopBits : uint8_t { One = 0, OneAndHalf = 1, Two = 2 };

// Everything the line is set to in one go. Flow control is always off.
struct SerialLineSettings {
    uint32_t baudRate = 9600;
    uint8_t dataBits = 8;  // 5 to 8
    SerialParity parity = SerialParity::None;
    bool parityCheck = false;
    SerialStopBits stopBits = SerialStopBits::One;
    bool dtr = false;
    bool rts = true;
    uint8_t xonChar = 0x11;
    uint8_t xoffChar = 0x13;
};

// A serial device opened by path: exclusive, raw, non-blocking. Reads never
// wait; a write waits for room at most multiplier x n + constant ms and says
// how many bytes went out. Failures are results; LastError() tells why.
class SerialDevice {
  public:
    // The write time-out runs on `clock` when given, else on the platform tick.
    explicit SerialDevice(const TickClock* clock = nullptr);
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return fd >= 0; }
    // For poll(): readable when input arrives; -1 while closed.
    int PollHandle() const { return fd; }

    // Sets speed, character format and the modem lines. Nothing reaches the
    // device when the speed or the data bits cannot be set.
    bool Configure(const SerialLineSettings& settings);
    void SetWriteTimeouts(uint32_t multiplierMs, uint32_t constantMs);
    bool Purge();
    // Drops what the driver still holds to send, so that a close does not wait
    // for an adapter that has stopped taking bytes.
    bool DiscardOutput();

    // The device has hung up: unplugged, or the far end of a pseudo-terminal
    // closed. Asked without waiting.
    bool HungUp() const;

    // Bytes waiting to be read / still to be transmitted; nullopt on failure.
    std::optional<unsigned> InputCount() const;
    std::optional<unsigned> OutputCount() const;

    // Bytes read (0 when none wait), or -1 on failure.
    long Read(uint8_t* buffer, size_t maxCount);
    // Bytes that went out before the write time-out or a failure.
    size_t Write(const uint8_t* data, size_t count);

    static bool SpeedSupported(uint32_t baudRate);

    const std::string& LastError() const { return lastError; }
    // Why the last Open failed, for the user; kind kNone after a good one.
    const OpenFailure& LastOpenFailure() const { return openFailure; }
    uint32_t WriteMultiplierMs() const { return writeMultiplierMs; }
    uint32_t WriteConstantMs() const { return writeConstantMs; }
    // What the modem lines were last asked to be since Open; devices without
    // lines (pseudo-terminals) are asked too, so the request stays visible.
    std::optional<bool> RequestedDtr() const { return requestedDtr; }
    std::optional<bool> RequestedRts() const { return requestedRts; }
    bool HasModemLines() const { return hasModemLines; }
    bool LowLatency() const { return lowLatency; }
    // What the driver answered to low latency at the last good Open.
    const LowLatencyReport& LowLatencyAnswer() const { return lowLatencyReport; }

  private:
    bool Fail(const std::string& what, int error);
    bool FailOpen(const std::string& what, int error);
    bool SetModemLine(int line, bool on);
    void EnableLowLatency();
    void RestoreLowLatency();
    uint32_t Now() const;

    const TickClock* clock;
    int fd = -1;
    std::string path;
    std::string lastError;
    OpenFailure openFailure;
    uint32_t writeMultiplierMs = 0;
    uint32_t writeConstantMs = 0;
    std::optional<bool> requestedDtr;
    std::optional<bool> requestedRts;
    bool hasModemLines = true;
    bool lowLatency = false;
    bool lowLatencyChangedByUs = false;
    LowLatencyReport lowLatencyReport;
};

}  // namespace platform
