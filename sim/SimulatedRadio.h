#pragma once
// The virtual radio on simulated time, in its owner's process and thread: no
// pseudo-terminal and no thread of its own. It speaks with the same protocol
// and flash as the radio on a pseudo-terminal, and keeps the line's byte
// times, its answer delays and its restarts on a time that moves only when
// its owner moves it, from one event to the next. A run against it gives the
// same bytes at the same instants on any machine, however loaded.
//
// The updater's end of the cable is the Updater* methods; what the updater
// sends reaches the radio once the line has carried it, and the radio's
// answers become readable once they have crossed back.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "sim/AdapterHold.h"
#include "sim/RadioFlash.h"
#include "sim/RadioProtocol.h"
#include "sim/VirtualRadio.h"

namespace sim {

class SimulatedRadio {
  public:
    static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

    // The config's port and text name the radio, and its latency timer puts
    // a USB serial adapter on the line; its folder and device are not used,
    // and awayUntilComeBack is not played.
    explicit SimulatedRadio(RadioConfig config);
    SimulatedRadio(const SimulatedRadio&) = delete;
    SimulatedRadio& operator=(const SimulatedRadio&) = delete;

    // Sets the flash up and brings the radio onto the line at time 0.
    bool Start();
    const std::string& LastError() const { return lastError; }
    void SetEventSink(std::function<void(const std::string&)> sink) { eventSink = std::move(sink); }

    // In nanoseconds since the start.
    int64_t NowNs() const { return nowNs; }
    // When something next happens without the updater: a byte reaches either
    // end, or the radio leaves or comes back; kNever when nothing will.
    int64_t NextEventNs() const;
    // Moves the time on to `ns`, running everything that falls due, in order.
    void AdvanceTo(int64_t ns);

    // The updater's end of the cable, at the present time.
    bool UpdaterOpen(int port);  // false while the radio is away or on another port
    // Bytes already handed to the line still reach the radio; its answers are lost.
    void UpdaterClose();
    // Drops what has not begun to cross the line.
    void UpdaterDiscardUnsent();
    // Open, and the radio has not left the line since.
    bool UpdaterConnected() const { return updaterOpen && !connectionLost; }
    // False when the line is gone: the write fails as on a hung-up port.
    bool UpdaterSend(const uint8_t* data, size_t count);
    size_t UpdaterRead(uint8_t* buffer, size_t maxCount);
    size_t UpdaterInputCount() const { return readable.size(); }
    size_t UpdaterUnsent() const;

    bool IsOnline() const { return online; }
    int Port() const { return currentPort; }
    const std::string& DeviceText() const { return config.deviceText; }
    const RadioReport& Report() const { return report; }
    bool AreaEqualsImages(int area) const { return flash.EqualsImage(area); }
    void SetFaults(const RadioFaults& newFaults) { faults = newFaults; }

  private:
    struct LineByte {
        uint8_t byte;
        int64_t dueNs;
    };

    void RunDue();
    void HandleByte(uint8_t byte, int64_t atNs);
    void Schedule(const RadioOutput& output, int64_t atNs);
    void GoOffline(const std::string& why, int& counter);
    void GoOnline();
    void ClearLine();
    void Emit(const std::string& line);

    RadioConfig config;
    RadioFaults faults;
    RadioFlash flash;
    RadioReport report;
    RadioProtocol protocol;
    AdapterHold adapter;
    std::function<void(const std::string&)> eventSink;
    std::string lastError;

    int64_t nowNs = 0;
    bool online = false;
    int currentPort = 0;
    bool updaterOpen = false;
    bool connectionLost = false;
    std::deque<LineByte> toRadio;
    // The radio's bytes on their way, then in the adapter, on the adapter's
    // own time axis; then those the updater can read.
    std::deque<TimedByte> toUpdater;
    std::deque<uint8_t> readable;
    int64_t lastToRadioNs = 0;
    int64_t lastToUpdaterNs = 0;
    std::optional<int64_t> downAt;
    std::optional<int64_t> upAt;
    bool downIsRestart = false;
};

}  // namespace sim
