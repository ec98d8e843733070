#include "platform/SerialDevice.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "base/TickClock.h"
#include "platform/OpenDiagnosis.h"
#include "platform/SigpipeHeld.h"
#include "platform/TickCount.h"

namespace platform {
namespace {

// A write waiting for room looks at its deadline at least this often, so a
// faster test clock ends it promptly.
constexpr int kPollSliceMs = 20;

struct SpeedCode {
    uint32_t baud;
    speed_t code;
};
constexpr SpeedCode kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

std::optional<speed_t> SpeedCodeOf(uint32_t baud) {
    for (const SpeedCode& s : kSpeeds) {
        if (s.baud == baud) return s.code;
    }
    return std::nullopt;
}

tcflag_t CharacterSize(uint8_t dataBits) {
    switch (dataBits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

tcflag_t ParityFlags(SerialParity parity) {
    switch (parity) {
        case SerialParity::Odd:
            return PARENB | PARODD;
        case SerialParity::Even:
            return PARENB;
        case SerialParity::Mark:
            return PARENB | PARODD | CMSPAR;
        case SerialParity::Space:
            return PARENB | CMSPAR;
        case SerialParity::None:
            break;
    }
    return 0;
}

// Raw mode: no line editing, no echo, no character translation, no signals,
// no flow control; reads return at once with what is there.
void MakeRaw(termios& t, const SerialLineSettings& s, speed_t speed) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | INPCK | IGNPAR);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CREAD | CLOCAL | CharacterSize(s.dataBits) | ParityFlags(s.parity);
    if (s.parity != SerialParity::None && s.parityCheck) t.c_iflag |= INPCK;
    // termios knows one or two stop bits; drivers send one and a half for
    // two with five data bits, which is the only format that has it.
    if (s.stopBits != SerialStopBits::One) t.c_cflag |= CSTOPB;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    t.c_cc[VSTART] = static_cast<cc_t>(s.xonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(s.xoffChar);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
}

}  // namespace

SerialDevice::SerialDevice(const TickClock* c) : clock(c) {}

SerialDevice::~SerialDevice() {
    Close();
}

bool SerialDevice::Fail(const std::string& what, int error) {
    lastError = path + ": " + what + ": " + std::strerror(error);
    return false;
}

uint32_t SerialDevice::Now() const {
    return clock ? clock->Now() : TickCount();
}

bool SerialDevice::SpeedSupported(uint32_t baudRate) {
    return SpeedCodeOf(baudRate).has_value();
}

// The reason goes to the front ends as data; the text stays for logs.
bool SerialDevice::FailOpen(const std::string& what, int error) {
    openFailure = DiagnoseOpenFailure(path, error);
    if (openFailure.kind == OpenFailureKind::kInUse) {
        lastError = path + ": device in use by another program";
        return false;
    }
    if (openFailure.kind == OpenFailureKind::kOther)
        openFailure.detail = what + ": " + openFailure.detail;
    return Fail(what, error);
}

bool SerialDevice::Open(const std::string& devicePath) {
    if (IsOpen()) {
        lastError = path + ": already open";
        return false;
    }
    path = devicePath;
    lastError.clear();
    openFailure = OpenFailure{};
    requestedDtr.reset();
    requestedRts.reset();
    hasModemLines = true;
    lowLatency = false;
    lowLatencyChangedByUs = false;

    const int opened = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // EBUSY: a device held exclusively (TIOCEXCL) by another opener.
    if (opened < 0) return FailOpen("cannot open", errno);
    // Only a terminal device is a serial port; anything else (a file, a pipe)
    // behind the port's name is refused.
    if (!isatty(opened)) {
        const int error = errno;
        ::close(opened);
        return FailOpen("not a serial device", error);
    }
    // flock keeps out every other opener, root included; TIOCEXCL adds the
    // kernel's own refusal for programs that do not lock.
    if (flock(opened, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(opened);
        return FailOpen("cannot lock", error);
    }
    if (ioctl(opened, TIOCEXCL) != 0) {
        const int error = errno;
        ::close(opened);
        return FailOpen("cannot hold exclusively", error);
    }
    fd = opened;
    EnableLowLatency();
    return true;
}

void SerialDevice::Close() {
    if (fd < 0) return;
    RestoreLowLatency();
    // On a pseudo-terminal the exclusive flag outlives the descriptor.
    ioctl(fd, TIOCNXCL);
    ::close(fd);
    fd = -1;
}

// A USB adapter's latency timer would add up to 16 ms to every answer. The
// driver's answer is read back, since some take the flag and ignore it; where
// it has no such setting (pseudo-terminals), nothing is changed.
void SerialDevice::EnableLowLatency() {
    using Answer = LowLatencyReport::Answer;
    lowLatencyReport = LowLatencyReport{};
    lowLatencyReport.timerMs = LatencyTimerMs(path);
    serial_struct info{};
    if (ioctl(fd, TIOCGSERIAL, &info) != 0) {
        lowLatencyReport.answer = Answer::kNoSuchSetting;
        lowLatencyReport.detail = std::strerror(errno);
        return;
    }
    if (info.flags & ASYNC_LOW_LATENCY) {
        lowLatency = true;
        lowLatencyReport.answer = Answer::kAlreadyOn;
        return;
    }
    info.flags |= ASYNC_LOW_LATENCY;
    if (ioctl(fd, TIOCSSERIAL, &info) != 0) {
        lowLatencyReport.answer = Answer::kRefused;
        lowLatencyReport.detail = std::strerror(errno);
        return;
    }
    lowLatencyChangedByUs = true;
    serial_struct back{};
    lowLatency = ioctl(fd, TIOCGSERIAL, &back) == 0 && (back.flags & ASYNC_LOW_LATENCY) != 0;
    lowLatencyReport.answer = lowLatency ? Answer::kGranted : Answer::kRefused;
    if (!lowLatency) lowLatencyReport.detail = "the driver kept it off";
    // The driver sets its timer as it takes the flag.
    lowLatencyReport.timerMs = LatencyTimerMs(path);
}

void SerialDevice::RestoreLowLatency() {
    if (!lowLatencyChangedByUs) return;
    serial_struct info{};
    if (ioctl(fd, TIOCGSERIAL, &info) == 0) {
        info.flags &= ~ASYNC_LOW_LATENCY;
        ioctl(fd, TIOCSSERIAL, &info);
    }
    lowLatencyChangedByUs = false;
    lowLatency = false;
}

bool SerialDevice::Configure(const SerialLineSettings& settings) {
    if (!IsOpen()) return Fail("not open", EBADF);
    const std::optional<speed_t> speed = SpeedCodeOf(settings.baudRate);
    if (!speed) return Fail("speed " + std::to_string(settings.baudRate), EINVAL);
    if (settings.dataBits < 5 || settings.dataBits > 8) {
        return Fail(std::to_string(settings.dataBits) + " data bits", EINVAL);
    }
    termios t{};
    if (tcgetattr(fd, &t) != 0) return Fail("cannot read line settings", errno);
    MakeRaw(t, settings, *speed);
    if (tcsetattr(fd, TCSANOW, &t) != 0) return Fail("cannot set line settings", errno);
    // tcsetattr succeeds when any part was taken: check the speed really was.
    termios back{};
    if (tcgetattr(fd, &back) != 0) return Fail("cannot read line settings", errno);
    if (cfgetospeed(&back) != *speed) {
        return Fail("speed " + std::to_string(settings.baudRate) + " refused", EINVAL);
    }
    return SetModemLine(TIOCM_DTR, settings.dtr) && SetModemLine(TIOCM_RTS, settings.rts);
}

bool SerialDevice::SetModemLine(int line, bool on) {
    (line == TIOCM_DTR ? requestedDtr : requestedRts) = on;
    if (!hasModemLines) return true;
    int bits = line;
    if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return true;
    if (errno == ENOTTY || errno == EINVAL) {
        hasModemLines = false;
        return true;
    }
    return Fail(line == TIOCM_DTR ? "cannot set DTR" : "cannot set RTS", errno);
}

void SerialDevice::SetWriteTimeouts(uint32_t multiplierMs, uint32_t constantMs) {
    writeMultiplierMs = multiplierMs;
    writeConstantMs = constantMs;
}

bool SerialDevice::Purge() {
    if (!IsOpen()) return Fail("not open", EBADF);
    if (tcflush(fd, TCIOFLUSH) != 0) return Fail("cannot purge", errno);
    return true;
}

std::optional<unsigned> SerialDevice::InputCount() const {
    int count = 0;
    if (fd < 0 || ioctl(fd, FIONREAD, &count) != 0 || count < 0) return std::nullopt;
    return static_cast<unsigned>(count);
}

bool SerialDevice::DiscardOutput() {
    if (!IsOpen()) return Fail("not open", EBADF);
    if (tcflush(fd, TCOFLUSH) != 0) return Fail("cannot discard output", errno);
    return true;
}

std::optional<unsigned> SerialDevice::OutputCount() const {
    int count = 0;
    if (fd < 0 || ioctl(fd, TIOCOUTQ, &count) != 0 || count < 0) return std::nullopt;
    return static_cast<unsigned>(count);
}

long SerialDevice::Read(uint8_t* buffer, size_t maxCount) {
    if (fd < 0) return -1;
    if (maxCount == 0) return 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, maxCount);
        if (got >= 0) return static_cast<long>(got);
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return 0;
        Fail("read", errno);
        return -1;
    }
}

size_t SerialDevice::Write(const uint8_t* data, size_t count) {
    if (fd < 0 || count == 0) return 0;
    const uint64_t budgetMs = uint64_t{writeMultiplierMs} * count + writeConstantMs;
    const uint32_t start = Now();
    SigpipeHeld held;
    size_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(fd, data + done, count - done);
        if (put > 0) {
            done += static_cast<size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno != EAGAIN) {
            if (errno == EPIPE) held.Raised();
            Fail("write", errno);
            break;
        }
        const uint32_t elapsed = Now() - start;
        if (elapsed >= budgetMs) {
            lastError = path + ": write timed out";
            break;
        }
        const int waitMs = static_cast<int>(std::min<uint64_t>(budgetMs - elapsed, kPollSliceMs));
        pollfd p{fd, POLLOUT, 0};
        const int ready = poll(&p, 1, waitMs);
        if (ready < 0 && errno != EINTR) {
            Fail("poll", errno);
            break;
        }
        // The far side gone: no room will ever come.
        if (ready > 0 && !(p.revents & POLLOUT) && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            lastError = path + ": line hung up";
            break;
        }
    }
    return done;
}

bool SerialDevice::HungUp() const {
    if (fd < 0) return false;
    pollfd p{fd, 0, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace platform
