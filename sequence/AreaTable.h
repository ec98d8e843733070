#pragma once
#include <cstdint>

// The five firmware areas: 1 main CPU, 2 controller CPU, 3 sub CPU (the CPU
// areas, with a loader), 4 DV DSP, 5 IF DSP.
constexpr int kAreaCount = 5;
constexpr int kFirstDspArea = 4;
// `area` value of a refused radio, and what FindNextArea returns when all match.
constexpr int kAreaRefused = 7;
constexpr int kAreaNoneLeft = 6;

// Everything state 13 sets for an area; addresses are image addresses
// (target address less addressBias), ranges inclusive.
struct AreaParams {
    const char* idText;  // 9 characters, sent without terminator
    uint32_t capacity;   // of each image buffer
    int addressBias;
    int markerAddress;  // -1: no firmware-kind marker
    int versionAddress;
    int systemStart, systemEnd;  // equal: no system range and no loader
    int sumStart, sumEnd;
    int applicationStart, applicationEnd;
    int blockSize;
    int loaderUnits, setupUnits;
    int loaderTimeoutMs, writeTimeoutMs, resetWaitMs;
    uint8_t selectByte;
};

// What the version check compares for an area.
struct AreaVersionCheck {
    int identOffset;  // of the radio's text in the identification block
    int identLength;
    const char* blankPattern;  // what a radio reports for an empty area
    int blankLength;
    int comparedLength;  // bytes compared with the image
};

// Indexed by area 1..5; out-of-range areas are a programming error.
const AreaParams& AreaParamsOf(int area);
const AreaVersionCheck& AreaVersionCheckOf(int area);

inline bool IsCpuArea(int area) {
    return area >= 1 && area < kFirstDspArea;
}

// Protocol constants the radio fixes.
constexpr uint8_t kScramblerSeed = 0xB6;
// The line runs at 38400 baud once the port is open; 0x06 tells the radio the
// update is over.
constexpr unsigned kBaudLine = 38400;
constexpr uint8_t kExitByte = 0x06;
constexpr uint8_t kChallengeMask = 0x5C;
constexpr int kImageKeyLength = 27;
extern const uint8_t kImageKey[kImageKeyLength];
