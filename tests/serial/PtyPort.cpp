#include "tests/serial/PtyPort.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace zqtest {

PtyPort::PtyPort(int comNumber) {
    char folderTemplate[] = "/tmp/zq-serial-XXXXXX";
    if (!mkdtemp(folderTemplate)) throw std::runtime_error("mkdtemp");
    folder = folderTemplate;
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        throw std::runtime_error("posix_openpt");
    }
    slavePath = ptsname(master);
    std::filesystem::create_symlink(slavePath, PathOf(comNumber));
    variables.Set("ZQ5310_PORTS", folder);
}

PtyPort::~PtyPort() {
    Hangup();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

std::string PtyPort::PathOf(int comNumber) const {
    return folder + "/COM" + std::to_string(comNumber);
}

void PtyPort::Write(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(master, bytes.data() + done, bytes.size() - done);
        if (put > 0) {
            done += static_cast<size_t>(put);
        } else {
            pollfd p{master, POLLOUT, 0};
            if (poll(&p, 1, 1000) <= 0) throw std::runtime_error("pty master write");
        }
    }
}

// The time limit starts anew for each chunk. A chunk is kept whole, so more than count bytes can
// come back.
std::vector<uint8_t> PtyPort::Read(size_t count, int timeoutMs) {
    std::vector<uint8_t> got;
    uint8_t chunk[4096];
    while (got.size() < count) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) break;
        const ssize_t n = ::read(master, chunk, sizeof chunk);
        if (n <= 0) break;
        got.insert(got.end(), chunk, chunk + n);
    }
    return got;
}

std::vector<uint8_t> PtyPort::Drain(int quietMs) {
    // No input reaches SIZE_MAX, so only silence or a closed line ends the read.
    return Read(SIZE_MAX, quietMs);
}

termios PtyPort::Settings() const {
    termios t{};
    tcgetattr(master, &t);
    return t;
}

void PtyPort::Hangup() {
    if (master >= 0) ::close(master);
    // Makes a second call harmless, such as the destructor's after a test has hung up.
    master = -1;
}

std::vector<uint8_t> Pattern(size_t count) {
    std::vector<uint8_t> bytes(count);
    // The second term breaks the period of 256: byte 1024 is 4, not 0 like byte 0, so swapped
    // 1024-byte chunks are noticed.
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

}  // namespace zqtest
