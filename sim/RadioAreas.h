#pragma once
// The radio's own table of its five firmware areas: how each is selected,
// where its flash lies, what its loader writes and where its version lives.
#include <cstdint>

namespace sim {

// How the identification block finds an area's version in its flash.
enum class VersionPlace {
    kText,     // the text itself at versionAddress
    kPointer,  // a 32-bit little-endian target address of the text at versionAddress
    kWide,     // 16-bit big-endian characters ("1.30-0001") at versionAddress
};

struct AreaInfo {
    int area;
    uint8_t selectByte;
    const char* idText;    // 9 characters
    uint32_t addressBias;  // target address less this = image address
    uint32_t flashStart;   // image addresses the flash holds
    uint32_t flashSize;
    uint32_t systemStart, systemEnd;  // equal: no system range, no loader
    uint32_t windowStart, windowEnd;  // erased when writing begins
    uint32_t sumStart, sumEnd;
    uint32_t checkedStart, checkedEnd;  // what a complete write leaves equal to the image
    int blockSize;
    VersionPlace versionPlace;
    uint32_t versionAddress;
    int identOffset;
    int identLength;
    const char* blankPattern;
    bool restartsAfter;
};

constexpr int kIdentBlockSize = 36;
constexpr int kIdTextLength = 9;
constexpr int kWideVersionBytes = 18;

// Area 1 to 5, or nullptr.
const AreaInfo* FindArea(int area);
// The area a select byte picks, or nullptr.
const AreaInfo* AreaOfSelectByte(uint8_t selectByte);

inline bool HasSystemRange(const AreaInfo& info) {
    return info.systemStart != info.systemEnd;
}

}  // namespace sim
