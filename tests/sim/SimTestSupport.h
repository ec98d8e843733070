#pragma once
// Test-side helpers for the virtual radio, written from the protocol and not
// from the radio's own code: a temporary ports folder, the updater's end of
// the pseudo-terminal, and a small frame builder with its scrambler.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace simtest {

using Bytes = std::vector<uint8_t>;

inline Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

inline Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class TempFolder {
  public:
    TempFolder() {
        char pattern[] = "/tmp/zq-simtest-XXXXXX";
        path = ::mkdtemp(pattern) ? pattern : "";
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The updater's end: the COMn link opened raw and non-blocking.
class SlaveLine {
  public:
    explicit SlaveLine(const std::string& path) {
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        termios tio{};
        ::tcgetattr(fd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    // The line on a descriptor already open, such as a pty master.
    struct Adopt {};
    SlaveLine(Adopt, int owned) : fd(owned) {}
    ~SlaveLine() { Close(); }
    SlaveLine(const SlaveLine&) = delete;
    SlaveLine& operator=(const SlaveLine&) = delete;

    bool IsOpen() const { return fd >= 0; }
    void Close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    bool Write(const Bytes& bytes) {
        size_t done = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (std::chrono::steady_clock::now() > end) return false;
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 10);
        }
        return true;
    }

    // Reads until count bytes are in or the deadline passes.
    Bytes Read(size_t count, int timeoutMs = 3000) {
        Bytes out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            if (p.revents & (POLLHUP | POLLERR)) break;
            uint8_t chunk[4096];
            const size_t want = std::min(sizeof(chunk), count - out.size());
            const ssize_t n = ::read(fd, chunk, want);
            if (n > 0) out.insert(out.end(), chunk, chunk + n);
        }
        return out;
    }

    // Everything that arrives within the given time.
    Bytes ReadFor(int ms) { return Read(1u << 20, ms); }

    // Sends bytes and returns the echo plus up to answerCount further bytes.
    // The echo always gets the long deadline; timeoutMs bounds the wait for
    // the answers, so a short one checks that an answer does not come.
    Bytes Exchange(const Bytes& bytes, size_t answerCount, int timeoutMs = kLongMs) {
        if (!Write(bytes)) return {};
        Bytes got = Read(bytes.size(), std::max(timeoutMs, kLongMs));
        if (got.size() == bytes.size() && answerCount > 0) {
            const Bytes answers = Read(answerCount, timeoutMs);
            got.insert(got.end(), answers.begin(), answers.end());
        }
        return got;
    }
    static constexpr int kLongMs = 3000;

    bool HungUp() const {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP);
    }

  private:
    int fd = -1;
};

// The writing protocol's scrambler, as the updater's side runs it.
class TestScrambler {
  public:
    TestScrambler(uint8_t first, uint8_t second) : chain(first), counter(second) {}
    Bytes Scramble(Bytes bytes) {
        for (uint8_t& b : bytes) {
            const uint8_t plain = b;
            b = static_cast<uint8_t>(plain ^ static_cast<uint8_t>(chain + counter));
            chain = plain;
            counter = static_cast<uint8_t>(counter + 1);
        }
        return bytes;
    }

  private:
    uint8_t chain;
    uint8_t counter;
};

inline void Escape(Bytes& out, uint8_t b) {
    if (b >= 0xFA) {
        out.push_back(0xFF);
        out.push_back(static_cast<uint8_t>(b & 0x0F));
    } else {
        out.push_back(b);
    }
}

inline Bytes PlainDataFrame(uint8_t command, uint32_t address, const Bytes& data) {
    Bytes f{0xFE, 0xFE, command};
    Escape(f, static_cast<uint8_t>(address >> 16));
    Escape(f, static_cast<uint8_t>(address >> 8));
    Escape(f, static_cast<uint8_t>(address));
    for (uint8_t b : data) Escape(f, b);
    f.push_back(0xFD);
    return f;
}

inline Bytes PlainWordFrame(uint16_t value) {
    Bytes f{0xFE, 0xFE, 0x01};
    Escape(f, static_cast<uint8_t>(value >> 8));
    Escape(f, static_cast<uint8_t>(value));
    f.push_back(0xFD);
    return f;
}

inline Bytes PlainEndFrame() {
    return {0xFE, 0xFE, 0x0F, 0x01, 0xFD};
}

// The 27-byte image key of the project's constants, applied the way stored
// records are scrambled.
inline void ScrambleImage(Bytes& bytes) {
    static const uint8_t kKey[27] = {0x12, 0x75, 0x50, 0xE5, 0x0A, 0x0C, 0x4A, 0xC3, 0x11,
                                     0x53, 0x0F, 0xD9, 0xA4, 0xA9, 0x42, 0xBC, 0xB3, 0x17,
                                     0xAE, 0xB9, 0x00, 0x05, 0x04, 0x1A, 0xDC, 0x1F, 0xCC};
    uint8_t s = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        s = static_cast<uint8_t>(s + kKey[i % 27]);
        bytes[i] ^= s;
    }
}

inline Bytes MakeRecord(uint32_t first, Bytes plain) {
    const uint32_t last = first + static_cast<uint32_t>(plain.size()) - 1;
    Bytes record;
    for (int i = 0; i < 4; ++i) record.push_back(static_cast<uint8_t>(first >> (8 * i)));
    for (int i = 0; i < 4; ++i) record.push_back(static_cast<uint8_t>(last >> (8 * i)));
    ScrambleImage(plain);
    return Join(record, plain);
}

}  // namespace simtest
