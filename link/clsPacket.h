#pragma once
#include <cstdint>
#include <memory>

// Builds the frames of the writing protocol and holds the byte scrambler
// state through which everything of that phase goes out. The state runs on
// from frame to frame until the next SetSeeds.
class clsPacket {
  public:
    static constexpr uint8_t kSeedChain = 0x27;
    static constexpr uint8_t kSeedCounter = 0x4E;

    static constexpr uint8_t kPreamble = 0xFE;
    static constexpr uint8_t kEndByte = 0xFD;
    static constexpr uint8_t kEscape = 0xFF;
    static constexpr uint8_t kFirstEscaped = 0xFA;
    static constexpr uint8_t kCommandWrite = 0x00;
    static constexpr uint8_t kCommandWord = 0x01;
    static constexpr uint8_t kCommandCompare = 0x08;
    static constexpr uint8_t kCommandEnd = 0x0F;

    clsPacket();

    void Reset();
    void SetSeeds(uint8_t first, uint8_t second);
    void Scramble(uint8_t* buffer, int count);
    static int Escape(uint8_t* out, const uint8_t* in, int count);
    void BuildDataFrame(const uint8_t* data, int address, int count, uint8_t command);
    void BuildWordFrame(uint16_t value);
    void BuildEndFrame();
    int FrameLength() const { return frameLength; }
    void CopyFrame(uint8_t* destination) const;

    int Address() const { return address; }

  private:
    void SetPayload(int count);
    void ReserveFrame(int count);

    std::unique_ptr<uint8_t[]> payload;
    int address = 0;
    int payloadLength = 0;
    int payloadCapacity = 0;
    uint8_t chainByte = kSeedChain;
    uint8_t counter = kSeedCounter;
    std::unique_ptr<uint8_t[]> frame;
    int frameLength = 0;
    int frameCapacity = 0;
};
