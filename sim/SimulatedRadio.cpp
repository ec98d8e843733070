#include "sim/SimulatedRadio.h"

#include <algorithm>
#include <utility>

#include "sim/FlashSetup.h"

namespace sim {
namespace {

// 38400 baud with a start and a stop bit: 10 bits a byte, to the nanosecond.
constexpr int64_t kByteNs = 1'000'000'000LL * 10 / 38400;
constexpr int64_t kNsPerMs = 1'000'000;

RadioClock::time_point At(int64_t ns) {
    return RadioClock::time_point(std::chrono::nanoseconds(ns));
}

int64_t Ns(RadioClock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

SimulatedRadio::SimulatedRadio(RadioConfig radioConfig)
    : config(std::move(radioConfig)),
      faults(config.faults),
      protocol(flash, report, faults, config.blockWriteMs),
      adapter(std::chrono::milliseconds(std::max(0, config.latencyTimerMs))) {}

bool SimulatedRadio::Start() {
    bool images = false;
    if (!SetUpFlash(flash, config, images, lastError)) return false;
    Emit(images ? "images loaded" : "no images: flash compares are off");
    currentPort = config.port;
    GoOnline();
    return true;
}

int64_t SimulatedRadio::NextEventNs() const {
    int64_t next = kNever;
    if (downAt) next = std::min(next, *downAt);
    if (upAt) next = std::min(next, *upAt);
    // A radio about to leave the line takes nothing more in.
    if (!downAt && !toRadio.empty()) next = std::min(next, toRadio.front().dueNs);
    if (const auto release = adapter.NextRelease(toUpdater)) next = std::min(next, Ns(*release));
    return next;
}

void SimulatedRadio::AdvanceTo(int64_t ns) {
    for (int64_t next = NextEventNs(); next <= ns; next = NextEventNs()) {
        nowNs = std::max(nowNs, next);
        RunDue();
    }
    nowNs = std::max(nowNs, ns);
}

void SimulatedRadio::RunDue() {
    if (downAt && *downAt <= nowNs) {
        downAt.reset();
        if (downIsRestart) {
            GoOffline("restart", report.restarts);
        } else {
            GoOffline("vanished", report.vanishes);
        }
        upAt = nowNs + config.restartDownMs * kNsPerMs;
    }
    if (upAt && *upAt <= nowNs) {
        upAt.reset();
        if (config.restartPort != 0)
            currentPort = currentPort == config.port ? config.restartPort : config.port;
        GoOnline();
    }
    while (!downAt && !toRadio.empty() && toRadio.front().dueNs <= nowNs) {
        const LineByte in = toRadio.front();
        toRadio.pop_front();
        HandleByte(in.byte, in.dueNs);
    }
    for (size_t n = adapter.Releasable(toUpdater, At(nowNs)); n > 0; --n) {
        readable.push_back(toUpdater.front().byte);
        toUpdater.pop_front();
    }
}

void SimulatedRadio::HandleByte(uint8_t byte, int64_t atNs) {
    ProtocolStep step;
    protocol.OnByte(byte, step);
    for (const RadioOutput& out : step.outputs) Schedule(out, atNs);
    if (step.link == LinkRequest::kRestart) {
        // The updater has time to read the end frame's echo before the link goes.
        downAt = atNs + config.restartDelayMs * kNsPerMs;
        downIsRestart = true;
    } else if (step.link == LinkRequest::kVanish) {
        downAt = atNs;
        downIsRestart = false;
    }
    for (const std::string& event : step.events) Emit(event);
}

void SimulatedRadio::Schedule(const RadioOutput& out, int64_t atNs) {
    int64_t due = std::max(atNs + out.delayMs * kNsPerMs, lastToUpdaterNs);
    for (const uint8_t b : out.bytes) {
        // A paced byte is readable once its last bit is on the line.
        if (config.paced) due = std::max(due, lastToUpdaterNs) + kByteNs;
        toUpdater.push_back(TimedByte{b, At(due)});
        lastToUpdaterNs = due;
    }
}

void SimulatedRadio::ClearLine() {
    toRadio.clear();
    toUpdater.clear();
    readable.clear();
}

// As on a hung-up pseudo-terminal: what the updater had not read is lost,
// and its writes fail until it opens the port anew.
void SimulatedRadio::GoOffline(const std::string& why, int& counter) {
    ClearLine();
    online = false;
    if (updaterOpen) connectionLost = true;
    ++counter;
    protocol.BackToIdle();
    Emit("link down (" + why + ")");
}

void SimulatedRadio::GoOnline() {
    online = true;
    Emit("online as COM" + std::to_string(currentPort));
}

bool SimulatedRadio::UpdaterOpen(int port) {
    if (!online || port != currentPort) return false;
    if (UpdaterConnected()) UpdaterClose();
    updaterOpen = true;
    connectionLost = false;
    lastToRadioNs = nowNs;
    Emit("the updater opened the port");
    return true;
}

void SimulatedRadio::UpdaterClose() {
    if (!updaterOpen) return;
    updaterOpen = false;
    if (std::exchange(connectionLost, false)) return;  // the radio's side of it is long gone
    // Bytes the updater wrote before it closed went out on the line (the
    // farewell byte comes just before a close); only the answers are lost.
    while (!toRadio.empty()) {
        const uint8_t byte = toRadio.front().byte;
        toRadio.pop_front();
        HandleByte(byte, nowNs);
    }
    ClearLine();
    ++report.peerCloses;
    protocol.BackToIdle();
    Emit("the updater closed the port");
}

void SimulatedRadio::UpdaterDiscardUnsent() {
    // Only a byte that has not begun to cross can be taken back.
    while (!toRadio.empty() && toRadio.back().dueNs - kByteNs >= nowNs) toRadio.pop_back();
}

bool SimulatedRadio::UpdaterSend(const uint8_t* data, size_t count) {
    if (!UpdaterConnected()) return false;
    for (size_t i = 0; i < count; ++i) {
        int64_t due = std::max(nowNs, lastToRadioNs);
        if (config.paced) due += kByteNs;
        toRadio.push_back(LineByte{data[i], due});
        lastToRadioNs = due;
    }
    return true;
}

size_t SimulatedRadio::UpdaterRead(uint8_t* buffer, size_t maxCount) {
    const size_t n = std::min(maxCount, readable.size());
    std::copy_n(readable.begin(), n, buffer);
    readable.erase(readable.begin(), readable.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

size_t SimulatedRadio::UpdaterUnsent() const {
    size_t n = 0;
    for (auto it = toRadio.rbegin(); it != toRadio.rend() && it->dueNs > nowNs; ++it) ++n;
    return n;
}

void SimulatedRadio::Emit(const std::string& line) {
    if (eventSink) eventSink(line);
}

}  // namespace sim
