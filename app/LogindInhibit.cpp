/*
 * Asks logind for an inhibitor lock by speaking the D-Bus protocol directly over a Unix socket.
 * The bus address is split into socket paths, which are tried in turn under one shared deadline.
 * On each, the client authenticates, sends its greeting and the request together, and reads
 * messages until the request's answer arrives. The connection gathers incoming bytes and
 * descriptors apart from each other, and the answer's body says which descriptor is the lock. That
 * descriptor leaves the connection's keeping and goes to the caller; whatever else was received is
 * closed with the connection.
 */
#include "app/LogindInhibit.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kDefaultSystemBus[] = "unix:path=/run/dbus/system_bus_socket";
constexpr uint8_t kMethodCall = 1;
constexpr uint8_t kMethodReturn = 2;
constexpr uint8_t kError = 3;
constexpr uint8_t kProtocolVersion = 1;
constexpr uint8_t kFieldPath = 1;
constexpr uint8_t kFieldInterface = 2;
constexpr uint8_t kFieldMember = 3;
constexpr uint8_t kFieldErrorName = 4;
constexpr uint8_t kFieldReplySerial = 5;
constexpr uint8_t kFieldDestination = 6;
constexpr uint8_t kFieldSignature = 8;
// Four single bytes and three 32-bit numbers, the last of which, at offset 12, is the length of
// the fields.
constexpr size_t kFixedHeader = 16;
// Far above any answer here; a longer one is not the bus speaking.
constexpr uint32_t kLargestMessage = 1 << 20;
// Sizes the control buffer of one recvmsg(); the expected answer carries a single descriptor.
constexpr int kMaxFds = 8;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes the %XX escapes of a bus address: "%2f" becomes '/' (2 * 16 + 15 = 47). A '%' without two
// hex digits after it is kept as it stands.
std::string Unescaped(const std::string& value) {
    std::string plain;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size() && HexValue(value[i + 1]) >= 0 &&
            HexValue(value[i + 2]) >= 0) {
            plain.push_back(
                static_cast<char>(HexValue(value[i + 1]) * 16 + HexValue(value[i + 2])));
            i += 2;
        } else {
            plain.push_back(value[i]);
        }
    }
    return plain;
}

// A message in the bus's little-endian wire form.
class Writer {
  public:
    // Padding is counted from the start of this buffer, so a part built on its own keeps its
    // alignment only when it is placed at a multiple of 8 in the message.
    void Align(size_t n) {
        while (bytes.size() % n != 0) bytes.push_back('\0');
    }
    void Byte(uint8_t b) { bytes.push_back(static_cast<char>(b)); }
    void U32(uint32_t v) {
        Align(4);
        for (int i = 0; i < 4; ++i) Byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    // The length leaves out the closing zero: "Hello" is written as the number 5, five letters and
    // a zero byte.
    void String(const std::string& s) {
        U32(static_cast<uint32_t>(s.size()));
        bytes += s;
        Byte(0);
    }
    // Unlike a string, a signature has a length of one byte and needs no alignment.
    void Signature(const std::string& s) {
        Byte(static_cast<uint8_t>(s.size()));
        bytes += s;
        Byte(0);
    }
    // A header field is a structure, hence the alignment to 8: its code, then a variant, which is
    // the value's type followed by the value.
    void Field(uint8_t code, char type, const std::string& value) {
        Align(8);
        Byte(code);
        Signature(std::string(1, type));
        if (type == 'g')
            Signature(value);
        else
            String(value);
    }
    std::string bytes;
};

struct Call {
    std::string destination, path, interface, member, signature;
    std::vector<std::string> arguments;  // strings only
};

// Body and fields are built first because the header in front of them states their lengths. The
// answer refers to the call by `serial`, which must not be 0.
std::string MethodCall(const Call& call, uint32_t serial) {
    Writer body;
    for (const std::string& argument : call.arguments) body.String(argument);
    Writer fields;
    fields.Field(kFieldPath, 'o', call.path);
    fields.Field(kFieldInterface, 's', call.interface);
    fields.Field(kFieldMember, 's', call.member);
    fields.Field(kFieldDestination, 's', call.destination);
    if (!call.signature.empty()) fields.Field(kFieldSignature, 'g', call.signature);
    Writer message;
    // Little-endian, a method call, no flags, and the protocol's version.
    message.bytes = std::string("l") + static_cast<char>(kMethodCall) + '\0' +
                    static_cast<char>(kProtocolVersion);
    message.U32(static_cast<uint32_t>(body.bytes.size()));
    message.U32(serial);
    // The length of the fields without the padding that follows them.
    message.U32(static_cast<uint32_t>(fields.bytes.size()));
    message.bytes += fields.bytes;  // the fields start at 16, aligned as written
    // The body starts at a multiple of 8, and this padding is due even when the body is empty.
    message.Align(8);
    message.bytes += body.bytes;
    return message.bytes;
}

// What a received message says, as far as this client needs.
struct Reply {
    uint8_t type = 0;
    uint32_t replySerial = 0;
    std::string errorName;
    std::string body;
    bool bigEndian = false;
};

class Reader {
  public:
    // Only a reference to the bytes is kept, so they must outlive the reader.
    Reader(const std::string& b, size_t start, bool big) : bytes(b), at(start), bigEndian(big) {}
    // May step past the end; the result tells, and Byte() and U32() check again before they read.
    bool Align(size_t n) {
        while (at % n != 0) ++at;
        return at <= bytes.size();
    }
    bool Byte(uint8_t& v) {
        if (at >= bytes.size()) return false;
        v = static_cast<uint8_t>(bytes[at++]);
        return true;
    }
    bool U32(uint32_t& v) {
        if (!Align(4) || at + 4 > bytes.size()) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) {
            const auto b = static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
            // The first byte is shifted by 24 in a big-endian message and by 0 in a little-endian
            // one.
            v |= static_cast<uint32_t>(b) << (8 * (bigEndian ? 3 - i : i));
        }
        at += 4;
        return true;
    }
    bool String(std::string& s) {
        uint32_t n = 0;
        // The length must be smaller than what is left, to leave room for the closing zero: with 6
        // bytes left, 5 fits and 6 does not. After U32() `at` is not past the end, so the
        // subtraction cannot wrap.
        if (!U32(n) || n >= bytes.size() - at) return false;
        s.assign(bytes, at, n);
        at += n + 1;
        return true;
    }
    bool Signature(std::string& s) {
        uint8_t n = 0;
        if (!Byte(n) || static_cast<size_t>(n) >= bytes.size() - at) return false;
        s.assign(bytes, at, n);
        at += n + 1u;
        return true;
    }
    size_t At() const { return at; }

  private:
    const std::string& bytes;
    size_t at;
    bool bigEndian;
};

// The whole length of the message at the front of `bytes`, 0 while it is not
// all there yet; false for bytes that are not a message.
bool MessageLength(const std::string& bytes, size_t& length) {
    length = 0;
    if (bytes.size() < kFixedHeader) return true;
    if (bytes[0] != 'l' && bytes[0] != 'B') return false;
    Reader header(bytes, 4, bytes[0] == 'B');
    uint32_t bodyLength = 0, serial = 0, fieldsLength = 0;
    // These reads cannot fail, since the 16 bytes of the header were checked above.
    header.U32(bodyLength);
    header.U32(serial);
    header.U32(fieldsLength);
    // Each length is bounded before the sum, which therefore cannot overflow.
    if (bodyLength > kLargestMessage || fieldsLength > kLargestMessage) return false;
    size_t total = kFixedHeader + fieldsLength;
    // The fields are padded to a multiple of 8 before the body: 45 bytes of fields end at 61, the
    // body starts at 64, and with 4 bytes of body the total is 68.
    total = (total + 7) / 8 * 8 + bodyLength;
    if (bytes.size() >= total) length = total;
    return true;
}

// Expects a whole message as cut out by Connection::Message(), so the first 16 bytes are there.
bool ParseReply(const std::string& message, Reply& reply) {
    reply.bigEndian = message[0] == 'B';
    reply.type = static_cast<uint8_t>(message[1]);
    Reader reader(message, 12, reply.bigEndian);
    uint32_t fieldsLength = 0;
    if (!reader.U32(fieldsLength)) return false;
    const size_t fieldsEnd = kFixedHeader + fieldsLength;
    while (reader.At() < fieldsEnd) {
        uint8_t code = 0;
        std::string type;
        if (!reader.Align(8) || !reader.Byte(code) || !reader.Signature(type) || type.size() != 1)
            return false;
        std::string text;
        uint32_t number = 0;
        // The value has to be read even for a field of no interest, because the next field starts
        // where it ends. An unexpected type has no known length here and ends the parsing.
        switch (type[0]) {
            case 's':
            case 'o':
                if (!reader.String(text)) return false;
                break;
            case 'g':
                if (!reader.Signature(text)) return false;
                break;
            case 'u':
                if (!reader.U32(number)) return false;
                break;
            default:
                return false;
        }
        // A message without this field, such as a signal, keeps 0, which matches no call's serial.
        if (code == kFieldReplySerial) reply.replySerial = number;
        if (code == kFieldErrorName) reply.errorName = text;
    }
    const size_t bodyStart = (fieldsEnd + 7) / 8 * 8;
    // The limit keeps substr() from throwing when the padded start lies past the end.
    reply.body = message.substr(std::min(bodyStart, message.size()));
    return true;
}

// A bus connection that gives up at the deadline.
class Connection {
  public:
    explicit Connection(Clock::time_point end) : deadline(end) {}
    ~Connection() {
        if (fd >= 0) close(fd);
        // Descriptors that nobody took are closed here; TakeFd() removes the one that is to live
        // on.
        for (int received : fds) close(received);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Open(const std::string& path, std::string& failure) {
        sockaddr_un address{};
        // Leaves room for the closing zero, which the zeroed `address` supplies.
        if (path.size() >= sizeof address.sun_path) {
            failure = "the bus address is too long";
            return false;
        }
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            failure = std::strerror(errno);
            return false;
        }
        // An abstract name starts with a zero byte and is exactly as long as stated, so no closing
        // zero is counted; for a file path it is.
        const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() +
                                                 (path[0] == '\0' ? 0 : 1));
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0) return true;
        // A connect under way has ended once the socket is writable, and SO_ERROR then holds its
        // outcome. It is put into errno for the wording below.
        if (errno == EINPROGRESS && Wait(POLLOUT, failure)) {
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error == 0) return true;
            errno = error;
        }
        // A text already set by Wait() is kept.
        if (failure.empty()) failure = std::strerror(errno);
        return false;
    }

    bool Send(const std::string& bytes, std::string& failure) {
        for (size_t done = 0; done < bytes.size();) {
            // With MSG_NOSIGNAL a closed connection comes back as an error instead of a SIGPIPE,
            // which would end the program by default. A partial send goes on from `done`.
            const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (!Wait(POLLOUT, failure)) return false;
            } else {
                failure = std::strerror(errno);
                return false;
            }
        }
        return true;
    }

    // One line of the authentication, without its "\r\n".
    bool Line(std::string& line, std::string& failure) {
        for (;;) {
            if (const size_t end = input.find("\r\n"); end != std::string::npos) {
                line = input.substr(0, end);
                // Bytes after the line stay in `input` for the next call, as one read may bring
                // more than was asked for.
                input.erase(0, end + 2);
                return true;
            }
            if (!Receive(failure)) return false;
        }
    }

    bool Message(std::string& message, std::string& failure) {
        for (;;) {
            size_t length = 0;
            if (!MessageLength(input, length)) {
                failure = "the bus sent something that is not a message";
                return false;
            }
            if (length > 0) {
                message = input.substr(0, length);
                input.erase(0, length);
                return true;
            }
            if (!Receive(failure)) return false;
        }
    }

    // Takes the received descriptor at `index` out of the connection's keeping.
    int TakeFd(uint32_t index) {
        // The index comes from the bus's answer, so one out of range yields -1.
        if (index >= fds.size()) return -1;
        const int taken = fds[index];
        fds.erase(fds.begin() + index);
        return taken;
    }

  private:
    // The time left is worked out anew in each round, so that interrupting signals do not stretch
    // the deadline. poll() also returns above 0 for an error or a hang-up, which the next call on
    // the socket then reports.
    bool Wait(short events, std::string& failure) {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // Less than a whole millisecond is cut to 0 and counts as expired.
            if (left.count() <= 0) {
                failure = "the system bus did not answer in time";
                return false;
            }
            pollfd p{fd, events, 0};
            const int n = poll(&p, 1, static_cast<int>(left.count()));
            if (n > 0) return true;
            if (n < 0 && errno != EINTR) {
                failure = std::strerror(errno);
                return false;
            }
        }
    }

    bool Receive(std::string& failure) {
        char chunk[4096];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
        for (;;) {
            iovec part{chunk, sizeof chunk};
            msghdr header{};
            header.msg_iov = &part;
            header.msg_iovlen = 1;
            header.msg_control = control;
            header.msg_controllen = sizeof control;
            // Received descriptors are close-on-exec from the start, so a program started
            // meanwhile does not inherit the lock and hold it longer.
            const ssize_t n = recvmsg(fd, &header, MSG_CMSG_CLOEXEC);
            if (n > 0) {
                // Done before the size check, so that the destructor closes these descriptors even
                // when this read fails.
                KeepFds(header);
                input.append(chunk, static_cast<size_t>(n));
                if (input.size() > kLargestMessage) {
                    failure = "the bus sent too much";
                    return false;
                }
                return true;
            }
            if (n == 0) {
                failure = "the system bus closed the connection";
                return false;
            }
            if (errno != EAGAIN && errno != EINTR) {
                failure = std::strerror(errno);
                return false;
            }
            if (!Wait(POLLIN, failure)) return false;
        }
    }

    void KeepFds(msghdr& header) {
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            // What remains after the control header is an array of ints: 4 bytes make one
            // descriptor.
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int received = -1;
                // Copied rather than read through a cast, as the data need not be aligned for an
                // int.
                std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof received);
                fds.push_back(received);
            }
        }
    }

    Clock::time_point deadline;
    int fd = -1;
    std::string input;
    std::vector<int> fds;
};

std::string HexOf(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        hex += {kHex[b >> 4], kHex[b & 0xF]};
    }
    return hex;
}

// The bus's own greeting: credentials by the socket, and descriptors allowed.
bool Authenticate(Connection& bus, std::string& failure) {
    // The protocol wants one zero byte ahead of the first command. The user's number goes as hex
    // of its decimal digits: 1000 is sent as "31303030".
    const std::string start =
        std::string(1, '\0') + "AUTH EXTERNAL " + HexOf(std::to_string(geteuid())) + "\r\n";
    std::string line;
    if (!bus.Send(start, failure) || !bus.Line(line, failure)) return false;
    if (line.compare(0, 3, "OK ") != 0) {
        failure = "the system bus refused this user";
        return false;
    }
    // Has to be settled before BEGIN, after which only messages are exchanged. The lock is a
    // descriptor, so without this agreement it could not arrive.
    if (!bus.Send("NEGOTIATE_UNIX_FD\r\n", failure) || !bus.Line(line, failure)) return false;
    if (line != "AGREE_UNIX_FD") {
        failure = "the system bus cannot pass a lock";
        return false;
    }
    // BEGIN gets no answer; the first message may follow at once.
    return bus.Send("BEGIN\r\n", failure);
}

InhibitResult TakeAt(const std::string& path, const InhibitRequest& request,
                     Clock::time_point deadline) {
    InhibitResult result;
    Connection bus(deadline);
    if (!bus.Open(path, result.failure) || !Authenticate(bus, result.failure)) return result;
    const Call hello{
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello", "", {}};
    const Call inhibit{"org.freedesktop.login1",
                       "/org/freedesktop/login1",
                       "org.freedesktop.login1.Manager",
                       "Inhibit",
                       "ssss",
                       {request.what, request.who, request.why, request.mode}};
    constexpr uint32_t kInhibitSerial = 2;
    // Hello has to be the first message on a bus connection, but its answer need not be awaited,
    // so both calls go out together with serials 1 and 2.
    if (!bus.Send(MethodCall(hello, 1) + MethodCall(inhibit, kInhibitSerial), result.failure))
        return result;
    for (;;) {
        std::string message;
        if (!bus.Message(message, result.failure)) return result;
        Reply reply;
        if (!ParseReply(message, reply)) {
            result.failure = "the system bus sent something that is not a message";
            return result;
        }
        if (reply.replySerial != kInhibitSerial) continue;  // Hello's answer, or a signal
        if (reply.type == kError) {
            // An error without a text leaves this empty, and its name then stands alone.
            std::string text;
            Reader body(reply.body, 0, reply.bigEndian);
            body.String(text);
            result.failure = reply.errorName + (text.empty() ? "" : ": " + text);
            return result;
        }
        // The body holds a position among the received descriptors, not a descriptor's own number.
        uint32_t index = 0;
        Reader body(reply.body, 0, reply.bigEndian);
        if (reply.type == kMethodReturn && body.U32(index)) result.fd = bus.TakeFd(index);
        // Covers an answer of another type, one without a number and one whose number leads to no
        // descriptor.
        if (result.fd < 0) result.failure = "logind answered without a lock";
        return result;
    }
}

}  // namespace

// Keeps the address's order and skips other transports: "unix:path=/a;tcp:host=b;unix:abstract=c"
// gives "/a" and a zero byte followed by "c".
std::vector<std::string> BusSocketPaths(const std::string& address) {
    std::vector<std::string> paths;
    size_t start = 0;
    while (start <= address.size()) {
        size_t end = address.find(';', start);
        if (end == std::string::npos) end = address.size();
        const std::string entry = address.substr(start, end - start);
        // After the last entry this is past the size, which ends the loop.
        start = end + 1;
        if (entry.compare(0, 5, "unix:") != 0) continue;
        for (size_t at = 5; at < entry.size();) {
            size_t stop = entry.find(',', at);
            if (stop == std::string::npos) stop = entry.size();
            const std::string pair = entry.substr(at, stop - at);
            at = stop + 1;
            const size_t equals = pair.find('=');
            if (equals == std::string::npos) continue;
            const std::string key = pair.substr(0, equals);
            // Unescaped only after the splitting, so that an escaped ',' or ';' in a value does
            // not act as a separator.
            const std::string value = Unescaped(pair.substr(equals + 1));
            if (value.empty()) continue;
            if (key == "path") paths.push_back(value);
            // The leading zero byte is what Open() recognises an abstract name by.
            if (key == "abstract") paths.push_back(std::string(1, '\0') + value);
        }
    }
    return paths;
}

InhibitResult TakeLogindInhibitor(const InhibitRequest& request, std::chrono::milliseconds limit,
                                  const std::string& address) {
    std::string bus = address;
    if (bus.empty()) {
        const char* variable = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        bus = variable != nullptr && variable[0] != '\0' ? variable : kDefaultSystemBus;
    }
    // Set once, so that several paths share the limit instead of each having its own.
    const Clock::time_point deadline = Clock::now() + limit;
    InhibitResult result;
    // Stands when the address yields no socket path; otherwise the failure of the last path tried
    // is returned.
    result.failure = "no system bus at " + bus;
    for (const std::string& path : BusSocketPaths(bus)) {
        result = TakeAt(path, request, deadline);
        if (result.fd >= 0) return result;
        if (Clock::now() >= deadline) break;
    }
    return result;
}
