/*
 * Cuts the descrambled byte stream into frames with a state machine fed one byte at a time. A
 * frame is two preamble bytes, a command, operands and an end byte, and the stage alone remembers
 * where the stream stands between calls. Any byte that does not fit goes through Fail(), which
 * drops the partial frame and waits for a new preamble.
 */
#include "sim/FrameDecoder.h"

#include <cstdio>

namespace sim {
namespace {

constexpr uint8_t kPreamble = 0xFE;
constexpr uint8_t kEndByte = 0xFD;
constexpr uint8_t kEscape = 0xFF;
constexpr uint8_t kEscapedLow = 0x0A;  // escapes stand for 0xFA to 0xFF
constexpr uint8_t kEscapedHigh = 0x0F;
// The longest frame: 3 address bytes and 256 data bytes, every one escaped.
constexpr size_t kMaxOperands = 3 + 256;

std::string Hex(uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof(text), "0x%02X", b);
    return text;
}

}  // namespace

void FrameParser::Reset() {
    stage = Stage::kPreamble1;
    frame = DecodedFrame{};
}

// Reset() leaves the error text alone, so Error() still gives the reason after the parser has
// started over.
FrameParser::Result FrameParser::Fail(const std::string& reason) {
    error = reason;
    Reset();
    return Result::kError;
}

FrameParser::Result FrameParser::Feed(uint8_t plain) {
    switch (stage) {
        case Stage::kPreamble1:
            if (plain != kPreamble) return Fail("byte " + Hex(plain) + " outside a frame");
            stage = Stage::kPreamble2;
            return Result::kNone;
        case Stage::kPreamble2:
            if (plain != kPreamble) return Fail("preamble broken by " + Hex(plain));
            stage = Stage::kCommand;
            return Result::kNone;
        case Stage::kCommand:
            frame = DecodedFrame{};
            frame.command = plain;
            stage = Stage::kBody;
            return Result::kNone;
        case Stage::kBody:
            if (plain == kEndByte) {
                // The frame is not emptied here, so the caller can read it until the next command
                // byte or a failure replaces it.
                stage = Stage::kPreamble1;
                return Result::kFrame;
            }
            if (plain == kEscape) {
                stage = Stage::kEscaped;
                return Result::kNone;
            }
            if (plain == kPreamble) return Fail("preamble inside a frame");
            if (frame.operands.size() >= kMaxOperands) return Fail("frame too long");
            frame.operands.push_back(plain);
            return Result::kNone;
        case Stage::kEscaped:
            if (plain < kEscapedLow || plain > kEscapedHigh) {
                return Fail("bad escape 0xFF " + Hex(plain));
            }
            if (frame.operands.size() >= kMaxOperands) return Fail("frame too long");
            // The second byte carries the low half of the value: 0xFF 0x0D becomes 0xFD, which as
            // an operand does not end the frame.
            frame.operands.push_back(static_cast<uint8_t>(0xF0 | plain));
            stage = Stage::kBody;
            return Result::kNone;
    }
    return Result::kNone;
}

}  // namespace sim
