#pragma once
// The radio's side of the writing protocol's framing: it undoes the running
// XOR scrambler byte by byte and cuts the plain stream into frames.
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Undoes the chained XOR: the key of each byte is (last plain byte + counter).
class StreamDescrambler {
  public:
    void SetSeeds(uint8_t first, uint8_t second) {
        chain = first;
        counter = second;
    }
    uint8_t Next(uint8_t scrambled) {
        const auto plain = static_cast<uint8_t>(scrambled ^ static_cast<uint8_t>(chain + counter));
        chain = plain;
        counter = static_cast<uint8_t>(counter + 1);
        return plain;
    }

  private:
    uint8_t chain = 0;
    uint8_t counter = 0;
};

struct DecodedFrame {
    uint8_t command = 0;
    std::vector<uint8_t> operands;  // unescaped
};

class FrameParser {
  public:
    enum class Result { kNone, kFrame, kError };

    // Feeds one plain byte. kFrame leaves the frame in Frame(); kError leaves
    // the reason in Error() and starts over at the next preamble.
    Result Feed(uint8_t plain);
    const DecodedFrame& Frame() const { return frame; }
    const std::string& Error() const { return error; }
    void Reset();
    bool Idle() const { return stage == Stage::kPreamble1; }

  private:
    enum class Stage { kPreamble1, kPreamble2, kCommand, kBody, kEscaped };
    Result Fail(const std::string& reason);

    Stage stage = Stage::kPreamble1;
    DecodedFrame frame;
    std::string error;
};

}  // namespace sim
