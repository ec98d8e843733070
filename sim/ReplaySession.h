#pragma once
// A session as the updater's log recorded it with its byte trace, read back so
// that a radio can play its side again. The log comes from a user with a
// report: it is read as untrusted input, and anything it holds that the
// player could not act on safely is refused with the line that holds it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct ReplayEvent {
    enum class Kind {
        kSent,      // bytes the updater handed to its link
        kReceived,  // bytes the updater read from its link
        kFound,     // a port search found the radio on `port`
        kAbsent,    // a search found no radio, or the port was gone at an open
        kOpened,    // the updater opened `port` with the settings in `text`
        kSpeed,     // the updater set the line's speed to `port` baud
        kClosed,    // the updater closed the port
        kHungUp,    // the radio's end of the line went away under the updater
        kRestart,   // the radio restarts once the area's end frame is through
    };
    Kind kind = Kind::kSent;
    int64_t ms = 0;  // since the updater started
    int line = 0;    // in the log, from 1
    std::vector<uint8_t> bytes;
    int port = 0;
    std::string text;
};

struct ReplaySession {
    std::string program;
    std::vector<std::string> options;  // as recorded, without the program's name
    int port = 0;                      // where the radio was first found
    std::string deviceText;
    std::optional<int> exitCode;  // the updater's, when the log got to its end
    std::vector<ReplayEvent> events;
};

enum class ReplayLogError {
    kNone,
    kTooLarge,       // more than kMaxReplayLogBytes
    kLineTooLong,    // a line beyond kMaxReplayLineBytes
    kBadStamp,       // a line without its "N ms " time, or one out of range
    kTimeBackwards,  // a time before the line above it
    kBadBytes,       // a trace line that is not bytes in hex
    kBadPort,        // a port number outside COM 1 to 256
    kBadDeviceText,  // a device text with control characters or too long
    kBadNumber,      // a speed or an exit code out of range
    kNoTrace,        // the run had no byte trace
    kNoRadio,        // no port search found a radio: nothing to stand in for
    kSeveralRadios,  // a log of several radios at once
    kIncomplete,     // the log says lines or the trace were left out
};

struct ReplayParse {
    ReplaySession session;
    ReplayLogError error = ReplayLogError::kNone;
    int line = 0;  // the line at fault, from 1 (0 for the whole log)
};

constexpr size_t kMaxReplayLogBytes = size_t{256} << 20;
constexpr size_t kMaxReplayLineBytes = 4096;

ReplayParse ParseReplayLog(std::string_view text);

}  // namespace sim
