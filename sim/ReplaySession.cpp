#include "sim/ReplaySession.h"

#include <charconv>

namespace sim {
namespace {

using Kind = ReplayEvent::Kind;

// A run ten days long is no run of this updater.
constexpr int64_t kLongestRunMs = int64_t{10} * 24 * 3600 * 1000;
constexpr int kLastPort = 256;
constexpr size_t kLongestDeviceText = 128;
constexpr int kHighestExitCode = 255;
constexpr unsigned kFastestBaud = 4'000'000;

constexpr std::string_view kTraceOn = "byte trace on:";
constexpr std::string_view kOptions = "options:";
constexpr std::string_view kProgram = "program ";
constexpr std::string_view kFound = "port search: radio on COM";
constexpr std::string_view kFoundText = ", device text \"";
constexpr std::string_view kFoundUsed = "\"; port used COM";
constexpr std::string_view kNoRadio = "port search: no radio";
constexpr std::string_view kPort = "port COM";
constexpr std::string_view kOpened = " opened: ";
constexpr std::string_view kNotOpened = " not opened: ";
constexpr std::string_view kSpeed = "line speed ";
constexpr std::string_view kBaud = " baud";
constexpr std::string_view kClosed = "port closed";
constexpr std::string_view kHungUp = "line hung up";
constexpr std::string_view kRestart = "result 24 (";
constexpr std::string_view kOutcome = "outcome: exit ";
constexpr std::string_view kLeftOut = " lines of this log left out";
constexpr std::string_view kTraceStopped = "byte trace stopped";

bool StartsWith(std::string_view text, std::string_view head) {
    return text.substr(0, head.size()) == head;
}

// Digits up to `end` or the first character that is not one; none when there
// are none or the value passes `highest`.
std::optional<int64_t> Number(std::string_view& text, int64_t highest) {
    int64_t value = 0;
    const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || at == text.data() || value < 0 || value > highest)
        return std::nullopt;
    text.remove_prefix(static_cast<size_t>(at - text.data()));
    return value;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// " XX XX ...": at least one byte, each led by one space.
bool HexBytes(std::string_view text, std::vector<uint8_t>& bytes) {
    if (text.empty() || text.size() % 3 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 3) {
        const int high = HexDigit(text[i + 1]);
        const int low = HexDigit(text[i + 2]);
        if (text[i] != ' ' || high < 0 || low < 0) return false;
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return true;
}

bool PlainText(std::string_view text) {
    if (text.size() > kLongestDeviceText) return false;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        const size_t space = text.find(' ', at);
        const size_t end = space == std::string_view::npos ? text.size() : space;
        if (end > at) words.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

class LogReader {
  public:
    ReplayParse Read(std::string_view text);

  private:
    // Each returns the error of the line, kNone for a line it took or let pass.
    ReplayLogError Line(std::string_view line);
    ReplayLogError Text(std::string_view text);
    ReplayLogError Found(std::string_view rest);
    ReplayLogError PortLine(std::string_view rest);
    ReplayLogError Speed(std::string_view rest);
    ReplayLogError Outcome(std::string_view rest);
    void Add(Kind kind, std::vector<uint8_t> bytes = {}, int port = 0, std::string text = {});

    ReplayParse parse;
    int lineNumber = 0;
    int64_t ms = 0;
    bool traced = false;
};

ReplayParse LogReader::Read(std::string_view text) {
    if (text.size() > kMaxReplayLogBytes) {
        parse.error = ReplayLogError::kTooLarge;
        return parse;
    }
    while (!text.empty()) {
        ++lineNumber;
        const size_t newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        const ReplayLogError error =
            line.size() > kMaxReplayLineBytes ? ReplayLogError::kLineTooLong : Line(line);
        if (error != ReplayLogError::kNone) {
            parse.error = error;
            parse.line = lineNumber;
            return parse;
        }
    }
    if (!traced)
        parse.error = ReplayLogError::kNoTrace;
    else if (parse.session.port == 0)
        parse.error = ReplayLogError::kNoRadio;
    return parse;
}

void LogReader::Add(Kind kind, std::vector<uint8_t> bytes, int port, std::string text) {
    ReplayEvent event;
    event.kind = kind;
    event.ms = ms;
    event.line = lineNumber;
    event.bytes = std::move(bytes);
    event.port = port;
    event.text = std::move(text);
    parse.session.events.push_back(std::move(event));
}

// "<spaces>N ms <text>"; an empty line (the end of a file) says nothing.
ReplayLogError LogReader::Line(std::string_view line) {
    if (line.empty()) return ReplayLogError::kNone;
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    const std::optional<int64_t> stamp = Number(line, kLongestRunMs);
    if (!stamp || !StartsWith(line, " ms ")) return ReplayLogError::kBadStamp;
    if (*stamp < ms) return ReplayLogError::kTimeBackwards;
    ms = *stamp;
    return Text(line.substr(4));
}

ReplayLogError LogReader::Text(std::string_view text) {
    if (StartsWith(text, "> ") || StartsWith(text, "< ")) {
        std::vector<uint8_t> bytes;
        if (!traced || !HexBytes(text.substr(1), bytes)) return ReplayLogError::kBadBytes;
        Add(text[0] == '>' ? Kind::kSent : Kind::kReceived, std::move(bytes));
        return ReplayLogError::kNone;
    }
    if (StartsWith(text, kProgram)) {
        parse.session.program = std::string(text.substr(kProgram.size()));
    } else if (StartsWith(text, kTraceOn)) {
        traced = true;
    } else if (StartsWith(text, kOptions)) {
        parse.session.options = Words(text.substr(kOptions.size()));
    } else if (StartsWith(text, kFound)) {
        return Found(text.substr(kFound.size()));
    } else if (StartsWith(text, kNoRadio)) {
        Add(Kind::kAbsent);
    } else if (StartsWith(text, kPort)) {
        return PortLine(text.substr(kPort.size()));
    } else if (StartsWith(text, kSpeed)) {
        return Speed(text.substr(kSpeed.size()));
    } else if (text == kClosed) {
        Add(Kind::kClosed);
    } else if (text == kHungUp) {
        Add(Kind::kHungUp);
    } else if (StartsWith(text, kRestart)) {
        Add(Kind::kRestart);
    } else if (StartsWith(text, kOutcome)) {
        return Outcome(text.substr(kOutcome.size()));
    } else if (StartsWith(text, kTraceStopped) || text.find(kLeftOut) != std::string_view::npos) {
        return ReplayLogError::kIncomplete;
    } else if (text.find(": > ") != std::string_view::npos ||
               text.find(": < ") != std::string_view::npos) {
        // Another radio's bytes, led by its name.
        return ReplayLogError::kSeveralRadios;
    }
    return ReplayLogError::kNone;
}

// "N, device text "TEXT"; port used COMm"
ReplayLogError LogReader::Found(std::string_view rest) {
    if (!Number(rest, kLastPort) || !StartsWith(rest, kFoundText)) return ReplayLogError::kBadPort;
    rest.remove_prefix(kFoundText.size());
    const size_t end = rest.rfind(kFoundUsed);
    if (end == std::string_view::npos) return ReplayLogError::kBadPort;
    const std::string_view deviceText = rest.substr(0, end);
    rest.remove_prefix(end + kFoundUsed.size());
    const std::optional<int64_t> used = Number(rest, kLastPort);
    if (!used || *used < 1 || !rest.empty()) return ReplayLogError::kBadPort;
    if (!PlainText(deviceText)) return ReplayLogError::kBadDeviceText;
    ReplaySession& session = parse.session;
    if (session.port == 0) {
        session.port = static_cast<int>(*used);
        session.deviceText = std::string(deviceText);
    }
    Add(Kind::kFound, {}, static_cast<int>(*used), std::string(deviceText));
    return ReplayLogError::kNone;
}

// "N opened: SETTINGS" or "N not opened: WHY"
ReplayLogError LogReader::PortLine(std::string_view rest) {
    const std::optional<int64_t> port = Number(rest, kLastPort);
    if (!port || *port < 1) return ReplayLogError::kBadPort;
    const int number = static_cast<int>(*port);
    if (StartsWith(rest, kOpened)) {
        const std::string_view settings = rest.substr(kOpened.size());
        if (!PlainText(settings)) return ReplayLogError::kBadNumber;
        Add(Kind::kOpened, {}, number, std::string(settings));
    } else if (StartsWith(rest, kNotOpened)) {
        // Only a port that was not there says where the radio was.
        if (rest.substr(kNotOpened.size()) == "gone") Add(Kind::kAbsent, {}, number);
    } else {
        return ReplayLogError::kBadPort;
    }
    return ReplayLogError::kNone;
}

ReplayLogError LogReader::Speed(std::string_view rest) {
    const std::optional<int64_t> baud = Number(rest, kFastestBaud);
    if (!baud || *baud == 0 || rest != kBaud) return ReplayLogError::kBadNumber;
    Add(Kind::kSpeed, {}, static_cast<int>(*baud));
    return ReplayLogError::kNone;
}

ReplayLogError LogReader::Outcome(std::string_view rest) {
    const std::optional<int64_t> code = Number(rest, kHighestExitCode);
    if (!code) return ReplayLogError::kBadNumber;
    parse.session.exitCode = static_cast<int>(*code);
    return ReplayLogError::kNone;
}

}  // namespace

ReplayParse ParseReplayLog(std::string_view text) {
    return LogReader().Read(text);
}

}  // namespace sim
