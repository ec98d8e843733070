#pragma once
// The radio's answers, byte by byte: echo, identification block, area
// handshake, loader, frames, sum, end frame and final byte. No clock and no
// port: it says what to send (and after how long) and when the link goes away.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/FrameDecoder.h"
#include "sim/RadioAreas.h"
#include "sim/RadioFlash.h"
#include "sim/VirtualRadio.h"

namespace sim {

struct RadioOutput {
    std::vector<uint8_t> bytes;
    int delayMs = 0;  // from the moment the byte that caused it was taken
};

enum class LinkRequest { kNone, kRestart, kVanish };

struct ProtocolStep {
    std::vector<RadioOutput> outputs;
    LinkRequest link = LinkRequest::kNone;
    std::vector<std::string> events;
};

constexpr uint8_t kPollByte = 0x05;
constexpr uint8_t kFinalByte = 0x06;
constexpr uint8_t kAccepted = 0xAA;
constexpr uint8_t kIdentityAccepted = 0x55;
constexpr uint8_t kSyncByte = 0x00;
constexpr uint8_t kRefused = 0x00;
constexpr uint8_t kChallengeMask = 0x5C;
constexpr uint8_t kScramblerSeed = 0xB6;
constexpr uint8_t kBlockOk = 0xFB;
constexpr uint8_t kBlockDiffers = 0x00;
constexpr uint8_t kBlockFailed = 0xFA;
constexpr uint8_t kCommandWrite = 0x00;
constexpr uint8_t kCommandWord = 0x01;
constexpr uint8_t kCommandCompare = 0x08;
constexpr uint8_t kCommandEnd = 0x0F;
constexpr int kVersionTextLength = 8;

class RadioProtocol {
  public:
    RadioProtocol(RadioFlash& flash, RadioReport& report, const RadioFaults& faults,
                  int blockWriteMs);

    void OnByte(uint8_t byte, ProtocolStep& step);
    // The updater closed the port, or the link went away: back to idle.
    void BackToIdle();
    void SetBlockWriteMs(int ms) { blockWriteMs = ms; }

  private:
    enum class Phase {
        kIdle,
        kIdentity,
        kSync,
        kChallenge,
        kKind,
        kVersion,
        kLoaderLength,
        kLoader,
        kWriting,
        kSilent,
    };

    void Echo(uint8_t byte, ProtocolStep& step);
    void Answer(ProtocolStep& step, std::vector<uint8_t> bytes, int delayMs = 0);
    void Violation(ProtocolStep& step, const std::string& what);

    void OnIdle(uint8_t byte, ProtocolStep& step);
    void OnIdentity(uint8_t byte, ProtocolStep& step);
    void OnSync(uint8_t byte, ProtocolStep& step);
    void OnChallenge(uint8_t byte, ProtocolStep& step);
    void OnKind(uint8_t byte, ProtocolStep& step);
    void OnVersion(uint8_t byte, ProtocolStep& step);
    void CheckVersionText(ProtocolStep& step);
    void OnLoaderLength(uint8_t byte, ProtocolStep& step);
    void OnLoader(uint8_t byte, ProtocolStep& step);
    void OnWriting(uint8_t byte, ProtocolStep& step);

    void SendIdentBlock(ProtocolStep& step);
    void BeginWriting(ProtocolStep& step);
    void OnFrame(const DecodedFrame& frame, ProtocolStep& step);
    void OnWriteFrame(const DecodedFrame& frame, ProtocolStep& step);
    void OnCompareFrame(const DecodedFrame& frame, ProtocolStep& step);
    void OnSumFrame(const DecodedFrame& frame, ProtocolStep& step);
    void OnEndFrame(const DecodedFrame& frame, ProtocolStep& step);
    bool BlockFrameValid(const DecodedFrame& frame, uint32_t& address, ProtocolStep& step);
    bool SumIsRight(uint16_t value);
    uint8_t BlockAnswer(uint8_t normal) const;
    bool Hits(int faultArea) const { return faultArea != 0 && info && faultArea == info->area; }

    RadioFlash& flash;
    RadioReport& report;
    const RadioFaults& faults;
    int blockWriteMs;

    Phase phase = Phase::kIdle;
    const AreaInfo* info = nullptr;
    std::vector<uint8_t> collected;
    long identityBytes = 0;
    uint8_t challenge = 0;
    int loaderLength = 0;
    StreamDescrambler descrambler;
    FrameParser parser;
    int frameNumber = 0;
    int areaWriteFrames = 0;
    int areaCompareFrames = 0;
    bool systemErased = false;
    bool sumPending = false;  // DSP: the verdict follows the answer to the next block
    uint16_t pendingSum = 0;
};

}  // namespace sim
