#pragma once
// A bus socket for one client, speaking just enough of the bus's wire protocol
// to play logind's part in a scripted way: it can stay silent after accepting,
// stop after the authentication, slip a descriptor-carrying message in before
// its answer, or put a header field nobody knows into the answer. The lock it
// hands out is a pipe's read end, so the client's copy can be told from the
// decoy by its inode.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace zqtest {

class ScriptedBus {
  public:
    enum class Script : uint8_t {
        kSilent,        // accepts, reads, never writes
        kAuthOnly,      // authenticates, then answers no call
        kAnswer,        // answers Hello and Inhibit
        kDecoyFirst,    // a signal carrying another descriptor before the answer
        kUnknownField,  // the answer carries a header field of an unknown code
    };

    explicit ScriptedBus(Script s) : script(s) {
        char folderTemplate[] = "/tmp/zq-scripted-bus-XXXXXX";
        if (mkdtemp(folderTemplate) == nullptr) return;
        folder = folderTemplate;
        path = folder + "/bus";
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (listener < 0 ||
            bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 4) != 0 || pipe2(stop, O_CLOEXEC) != 0)
            return;
        if (pipe2(lock, O_CLOEXEC) != 0 || pipe2(decoy, O_CLOEXEC) != 0) return;
        lockInode = InodeOf(lock[0]);
        decoyInode = InodeOf(decoy[0]);
        server = std::thread([this] { Serve(); });
    }
    ~ScriptedBus() {
        Stop();
        for (int fd : {listener, stop[0], stop[1], lock[0], lock[1], decoy[0], decoy[1]})
            if (fd >= 0) close(fd);
        if (!path.empty()) unlink(path.c_str());
        if (!folder.empty()) rmdir(folder.c_str());
    }
    ScriptedBus(const ScriptedBus&) = delete;
    ScriptedBus& operator=(const ScriptedBus&) = delete;

    bool Ready() const { return server.joinable(); }
    std::string Address() const { return "unix:path=" + path; }
    ino_t LockInode() const { return lockInode; }
    ino_t DecoyInode() const { return decoyInode; }
    bool Accepted() const { return accepted; }

    // Hangs up: a client still waiting sees its connection close, or its
    // connection refused when it had not been taken yet.
    void Stop() {
        if (!server.joinable()) return;
        const char byte = 0;
        if (write(stop[1], &byte, 1) != 1) return;
        server.join();
        close(listener);
        listener = -1;
    }

    static ino_t InodeOf(int fd) {
        struct stat info {};
        return fstat(fd, &info) == 0 ? info.st_ino : 0;
    }

  private:
    // Little-endian marshalling, aligned from the message's first byte.
    struct Wire {
        std::string bytes;
        void Pad(size_t n) {
            while (bytes.size() % n != 0) bytes.push_back('\0');
        }
        void Byte(uint8_t v) { bytes.push_back(static_cast<char>(v)); }
        void U32(uint32_t v) {
            Pad(4);
            for (int i = 0; i < 4; ++i) Byte(static_cast<uint8_t>(v >> (8 * i)));
        }
        void U64(uint64_t v) {
            Pad(8);
            for (int i = 0; i < 8; ++i) Byte(static_cast<uint8_t>(v >> (8 * i)));
        }
        void Str(const std::string& s) {
            U32(static_cast<uint32_t>(s.size()));
            bytes += s;
            Byte(0);
        }
        void Sig(const std::string& s) {
            Byte(static_cast<uint8_t>(s.size()));
            bytes += s;
            Byte(0);
        }
        void Field(uint8_t code, const std::string& type, const std::function<void()>& value) {
            Pad(8);
            Byte(code);
            Sig(type);
            value();
        }
    };

    static constexpr uint8_t kReturn = 2, kSignal = 4;
    static constexpr char kUniqueName[] = ":1.7";

    // A whole message: fixed header, fields (written by `fields`), body.
    static std::string Message(uint8_t type, uint32_t serial, const std::string& body,
                               const std::function<void(Wire&)>& fields) {
        Wire w;
        w.bytes = std::string("l") + static_cast<char>(type) + '\0' + '\1';
        w.U32(static_cast<uint32_t>(body.size()));
        w.U32(serial);
        w.U32(0);  // the fields' length, set below
        fields(w);
        const uint32_t length = static_cast<uint32_t>(w.bytes.size() - 16);
        for (int i = 0; i < 4; ++i) w.bytes[12 + i] = static_cast<char>(length >> (8 * i));
        w.Pad(8);
        return w.bytes + body;
    }

    static std::string Reply(uint32_t serial, uint32_t replyTo, const std::string& signature,
                             const std::string& body, bool withFd, bool unknownField) {
        return Message(kReturn, serial, body, [&](Wire& w) {
            w.Field(5, "u", [&] { w.U32(replyTo); });
            w.Field(6, "s", [&] { w.Str(kUniqueName); });
            if (unknownField) w.Field(0x64, "t", [&] { w.U64(0x0123456789abcdefULL); });
            w.Field(7, "s", [&] { w.Str("org.freedesktop.login1"); });
            w.Field(8, "g", [&] { w.Sig(signature); });
            if (withFd) w.Field(9, "u", [&] { w.U32(1); });
        });
    }

    static std::string FdBody() {
        Wire w;
        w.U32(0);  // index 0 of the descriptors sent with the message
        return w.bytes;
    }

    bool Send(int connection, const std::string& bytes, int fd) const {
        iovec part{const_cast<char*>(bytes.data()), bytes.size()};
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        if (fd >= 0) {
            header.msg_control = control;
            header.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&header);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
        }
        return sendmsg(connection, &header, MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // Reads what is there into `input`; false once stopped or hung up.
    bool Read(int connection, std::string& input) const {
        pollfd watch[2] = {{connection, POLLIN, 0}, {stop[0], POLLIN, 0}};
        if (poll(watch, 2, -1) <= 0 || watch[1].revents != 0) return false;
        char chunk[4096];
        const ssize_t n = read(connection, chunk, sizeof chunk);
        if (n <= 0) return false;
        input.append(chunk, static_cast<size_t>(n));
        return true;
    }

    static uint32_t U32At(const std::string& s, size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
        return v;
    }

    // Cuts one whole message off the front of `input`, when one is there.
    static bool NextMessage(std::string& input, std::string& message) {
        if (input.size() < 16) return false;
        const size_t fields = (U32At(input, 12) + 7) / 8 * 8;
        const size_t total = 16 + fields + U32At(input, 4);
        if (input.size() < total) return false;
        message = input.substr(0, total);
        input.erase(0, total);
        return true;
    }

    void Answer(int connection, const std::string& call, uint32_t& serial) const {
        const uint32_t callSerial = U32At(call, 8);
        if (call.find("Hello") != std::string::npos) {
            Wire name;
            name.Str(kUniqueName);
            Send(connection, Reply(++serial, callSerial, "s", name.bytes, false, false), -1);
            return;
        }
        if (call.find("Inhibit") == std::string::npos) return;
        if (script == Script::kDecoyFirst) {
            const std::string signal = Message(kSignal, ++serial, FdBody(), [](Wire& w) {
                w.Field(1, "o", [&] { w.Str("/org/freedesktop/login1"); });
                w.Field(2, "s", [&] { w.Str("org.freedesktop.login1.Manager"); });
                w.Field(3, "s", [&] { w.Str("SomethingWithADescriptor"); });
                w.Field(8, "g", [&] { w.Sig("h"); });
                w.Field(9, "u", [&] { w.U32(1); });
            });
            Send(connection, signal, decoy[0]);
        }
        Send(connection,
             Reply(++serial, callSerial, "h", FdBody(), true, script == Script::kUnknownField),
             lock[0]);
    }

    void Serve() {
        pollfd watch[2] = {{listener, POLLIN, 0}, {stop[0], POLLIN, 0}};
        if (poll(watch, 2, -1) <= 0 || watch[1].revents != 0) return;
        const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;
        accepted = true;
        std::string input;
        bool authenticated = false;
        uint32_t serial = 0;
        while (Read(connection, input)) {
            if (script == Script::kSilent) {
                input.clear();
                continue;
            }
            if (!authenticated) {
                const size_t begin = input.find("BEGIN\r\n");
                if (begin == std::string::npos) continue;
                input.erase(0, begin + 7);
                authenticated = true;
                // The client sends its identity with an empty DATA line, as the bus expects.
                Send(connection, "DATA\r\nOK 0123456789abcdef0123456789abcdef\r\nAGREE_UNIX_FD\r\n",
                     -1);
            }
            if (script == Script::kAuthOnly) {
                input.clear();
                continue;
            }
            std::string message;
            while (NextMessage(input, message)) Answer(connection, message, serial);
        }
        close(connection);
    }

    const Script script;
    std::string folder;
    std::string path;
    int listener = -1;
    int stop[2] = {-1, -1};
    int lock[2] = {-1, -1};
    int decoy[2] = {-1, -1};
    ino_t lockInode = 0;
    ino_t decoyInode = 0;
    std::atomic<bool> accepted{false};
    std::thread server;
};

}  // namespace zqtest
