#include "link/cmcComm.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/TickClock.h"
#include "link/cmcTask.h"
#include "platform/ComPortPath.h"

namespace {

// Write time-out: 100000 / baud ms per byte (about ten bit times, doubled
// for slack) plus a constant.
constexpr uint32_t kWriteMultiplierBase = 100000;
constexpr uint32_t kWriteConstantMs = 3000;

constexpr int kPumpStop = -1;
constexpr int kPumpSoon = 0;
constexpr int kPumpIntervalMs = 10;

constexpr int kSettingsFields = 4;
constexpr long kMinByteSize = 4;
constexpr long kMaxByteSize = 8;

// Line flag bits: first byte.
constexpr int kFlags1 = 0;
constexpr uint8_t kParityFlag = 0x02;
constexpr uint8_t kDtrControlMask = 0x30;
constexpr int kDtrControlShift = 4;
// Second byte.
constexpr int kFlags2 = 1;
constexpr uint8_t kRtsControlMask = 0x30;
constexpr int kRtsControlShift = 4;
constexpr uint8_t kControlModeMask = 0x03;

// Stop-bit codes of the settings copy.
constexpr uint8_t kOneStopBit = 0;
constexpr uint8_t kOneAndHalfStopBits = 1;
constexpr uint8_t kTwoStopBits = 2;

void RunPump(void* target, cmcTask* /*task*/) {
    static_cast<cmcComm*>(target)->SendPump();
}

// A decimal number read the way atol reads it (leading blanks, sign, digits up
// to the first other character, none giving 0), saturating instead of
// overflowing.
long ParseNumber(const std::string& field) {
    return std::strtol(field.c_str(), nullptr, 10);
}

}  // namespace

cmcComm::cmcComm() : cmcComm(SystemTickClock()) {}

cmcComm::cmcComm(const TickClock& clock) : handle(&clock), pump(std::make_unique<cmcTask>()) {
    pump->Bind(&RunPump, this);
    pump->Arm(kPumpStop);
}

cmcComm::~cmcComm() {
    Close();
    if (pump->Stopped()) return;
    // A timer still running may have an event on its way: it ends itself.
    pump->Unbind();
    pump->ReleaseLater();
    static_cast<void>(pump.release());
}

bool cmcComm::FailOpen(const std::string& reason) {
    openFailure = platform::OpenFailure{};
    openFailure.kind = platform::OpenFailureKind::kOther;
    openFailure.path = DevicePath(portNumber);
    openFailure.detail = reason;
    return false;
}

std::string cmcComm::DevicePath(int number) const {
    return fixedPath.empty() ? platform::ComPortPath(number) : fixedPath;
}

bool cmcComm::Open(int number, const char* settings) {
    if (IsOpen()) return false;
    portNumber = number;
    writeFailed = false;
    openFailure = platform::OpenFailure{};
    if (!ParseSettings(settings)) {
        return FailOpen(std::string("settings \"") + (settings ? settings : "") +
                        "\" need four fields: baud,parity,data bits,stop bits");
    }
    if (baudRate == 0) return FailOpen(std::string("no usable baud rate in \"") + settings + "\"");
    const std::string path = DevicePath(number);
    if (path.empty()) return FailOpen("no such port (COM1 to COM256)");
    if (!handle.Open(path)) {
        openFailure = handle.LastOpenFailure();
        return false;
    }
    // Linux drivers fix their own queue sizes: nothing to ask for them.
    if (!handle.Purge() || !ApplyState()) {
        const std::string reason = handle.LastError();
        Close();
        return FailOpen(reason);
    }
    return true;
}

// Takes all four fields or changes nothing.
bool cmcComm::ParseSettings(const char* settings) {
    std::optional<std::string> fields[kSettingsFields];
    for (int i = 0; i < kSettingsFields; ++i) {
        fields[i] = SplitField(settings, ',', i);
        if (!fields[i]) return false;
    }
    const long baud = ParseNumber(*fields[0]);
    // Compared unsigned and wide: where long is 32 bits, UINT32_MAX as a long is -1.
    baudRate = (baud > 0 && static_cast<unsigned long long>(baud) <= UINT32_MAX)
                   ? static_cast<uint32_t>(baud)
                   : 0;
    // Parity stays none whatever the letter; only checking follows it.
    const char letter = fields[1]->empty() ? '\0' : (*fields[1])[0];
    SetFlag(kFlags1, kParityFlag, letter != '\0' && std::strchr("OoMm", letter) != nullptr);
    byteSize =
        static_cast<uint8_t>(std::clamp(ParseNumber(*fields[2]), kMinByteSize, kMaxByteSize));
    const std::string& stop = *fields[3];
    stopBits = stop == "1.5" ? kOneAndHalfStopBits : stop == "2" ? kTwoStopBits : kOneStopBit;
    return true;
}

void cmcComm::Close() {
    pump->Arm(kPumpStop);
    handle.Close();
    sendQueue.Resize(0);
    writeFailed = false;
}

void cmcComm::DiscardOutput() {
    sendQueue.Resize(0);
    if (handle.IsOpen()) handle.DiscardOutput();
}

bool cmcComm::IsOpen() const {
    return handle.IsOpen();
}

platform::SerialLineSettings cmcComm::LineSettings() const {
    platform::SerialLineSettings s;
    s.baudRate = baudRate;
    s.dataBits = byteSize;
    s.parity = static_cast<platform::SerialParity>(parity);
    s.parityCheck = ParityCheck();
    s.stopBits = static_cast<platform::SerialStopBits>(stopBits);
    // Handshake and toggle modes need flow control, which the line never
    // uses: they raise the line like mode 1.
    s.dtr = DtrControl() != 0;
    s.rts = RtsControl() != 0;
    s.xonChar = xonChar;
    s.xoffChar = xoffChar;
    return s;
}

bool cmcComm::ApplyState() {
    // A baud rate of 0 would divide by zero in the write time-out.
    if (!IsOpen() || baudRate == 0) return false;
    if (!handle.Configure(LineSettings())) return false;
    handle.SetWriteTimeouts(kWriteMultiplierBase / baudRate, kWriteConstantMs);
    return true;
}

void cmcComm::Send(const uint8_t* data, int count) {
    if (!IsOpen()) return;
    pump->Arm(kPumpStop);
    if (data && count > 0) sendQueue.Append(data, count);
    pump->Arm(kPumpSoon);
    // The first chunk reaches the driver inside this call: a last byte sent
    // just before closing the port still goes out.
    SendPump();
}

void cmcComm::SendPump() {
    if (!IsOpen()) {
        pump->Arm(kPumpStop);
        return;
    }
    const int count = sendQueue.Count();
    if (count == 0) {
        pump->Arm(kPumpStop);
        return;
    }
    const int n = std::min(count, static_cast<int>(outQueueSize));
    // Never a new chunk while the driver still sends the previous one.
    if (DriverOutputCount() != 0) {
        pump->Arm(kPumpIntervalMs);
        return;
    }
    const size_t written = handle.Write(sendQueue.Data(), static_cast<size_t>(n));
    if (written < static_cast<size_t>(n)) {
        writeFailed = true;
        // What did go out is gone from the queue: it holds the unsent bytes only.
        const int sent = static_cast<int>(written);
        sendQueue.Assign(sendQueue.Data() + sent, count - sent);
        pump->Arm(kPumpStop);
        return;
    }
    if (n < count) {
        sendQueue.Assign(sendQueue.Data() + n, count - n);
        pump->Arm(kPumpIntervalMs);
        return;
    }
    sendQueue.Resize(0);
    pump->Arm(kPumpStop);
}

unsigned cmcComm::Receive(uint8_t* buffer, unsigned maxCount) {
    if (!IsOpen() || !buffer || maxCount == 0) return 0;
    const long got = handle.Read(buffer, maxCount);
    return got > 0 ? static_cast<unsigned>(got) : 0;
}

unsigned cmcComm::InputCount() const {
    return handle.InputCount().value_or(0);
}

unsigned cmcComm::DriverOutputCount() const {
    return handle.OutputCount().value_or(0);
}

unsigned cmcComm::PendingOutput() const {
    return DriverOutputCount() + static_cast<unsigned>(sendQueue.Count());
}

int cmcComm::FreeSendSpace() const {
    if (!IsOpen()) return 0;
    return static_cast<int>(outQueueSize) - static_cast<int>(PendingOutput());
}

bool cmcComm::SetRtsControl(uint8_t mode) {
    SetFlagField(kFlags2, kRtsControlMask, kRtsControlShift, mode & kControlModeMask);
    return ApplyState();
}

bool cmcComm::SetDtrControl(uint8_t mode) {
    SetFlagField(kFlags1, kDtrControlMask, kDtrControlShift, mode & kControlModeMask);
    return ApplyState();
}

bool cmcComm::SetBaudRate(unsigned baud) {
    const uint32_t previous = baudRate;
    baudRate = baud;
    if (ApplyState()) return true;
    // A speed the open device refused must not stay in the copy, or every
    // later apply (a line change) would trip on it.
    if (IsOpen()) {
        baudRate = previous;
        ApplyState();
    }
    return false;
}

// Texts are UTF-8 here: no byte of a multi-byte character equals an ASCII
// separator, so splitting byte by byte is exact.
std::optional<std::string> cmcComm::SplitField(const char* text, char separator, int index) {
    if (!text || index < 0) return std::nullopt;
    int field = 0;
    const char* start = text;
    for (const char* p = text;; ++p) {
        const bool end = *p == '\0';
        if (!end && *p != separator) continue;
        if (field == index) return std::string(start, p);
        if (end) return std::nullopt;
        ++field;
        start = p + 1;
    }
}

bool cmcComm::ParityCheck() const {
    return Flag(kFlags1, kParityFlag);
}

uint8_t cmcComm::DtrControl() const {
    return FlagField(kFlags1, kDtrControlMask, kDtrControlShift);
}

uint8_t cmcComm::RtsControl() const {
    return FlagField(kFlags2, kRtsControlMask, kRtsControlShift);
}

bool cmcComm::PumpStopped() const {
    return pump->Stopped();
}

int cmcComm::PumpIntervalMs() const {
    return pump->IntervalMs();
}

bool cmcComm::Flag(int byte, uint8_t mask) const {
    return (lineFlags[static_cast<size_t>(byte)] & mask) != 0;
}

void cmcComm::SetFlag(int byte, uint8_t mask, bool on) {
    uint8_t& b = lineFlags[static_cast<size_t>(byte)];
    b = static_cast<uint8_t>(on ? (b | mask) : (b & ~mask));
}

uint8_t cmcComm::FlagField(int byte, uint8_t mask, int shift) const {
    return static_cast<uint8_t>((lineFlags[static_cast<size_t>(byte)] & mask) >> shift);
}

void cmcComm::SetFlagField(int byte, uint8_t mask, int shift, uint8_t value) {
    uint8_t& b = lineFlags[static_cast<size_t>(byte)];
    b = static_cast<uint8_t>((b & ~mask) | ((value << shift) & mask));
}
