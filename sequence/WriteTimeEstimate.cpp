#include "sequence/WriteTimeEstimate.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "sequence/AreaTable.h"
#include "sequence/ImageRecordReader.h"

namespace {

constexpr double kBitsPerByte = 10.0;  // start bit, 8 data bits, stop bit
constexpr uint8_t kErased = 0xFF;
constexpr uint8_t kFirstEscaped = 0xFA;  // such bytes go out as two

// What the sequence sends and waits for around an area's blocks.
constexpr int kPollAnswerBytes = 36;  // the identification block read before each area
constexpr int kIdTextBytes = 9;
constexpr int kVersionTextBytes = 8;
constexpr int kLoaderLengthBytes = 2;
constexpr int kLoaderBatch = 255;
constexpr int kFrameFraming = 4;  // two preambles, the command, the end byte
constexpr int kAddressBytes = 3;
constexpr int kWordFrameBytes = 6;
constexpr int kEndFrameBytes = 5;
// The input drains before the identification poll and the area's select;
// the 300-ms pause before the first block holds the third.
constexpr int64_t kDrainMs = 100;
constexpr int64_t kWritePauseMs = 300;

int Escaped(const uint8_t* bytes, int count) {
    int extra = 0;
    for (int i = 0; i < count; ++i) extra += bytes[i] >= kFirstEscaped ? 1 : 0;
    return count + extra;
}

int AddressBytes(int address) {
    const uint8_t bytes[kAddressBytes] = {static_cast<uint8_t>(address >> 16),
                                          static_cast<uint8_t>(address >> 8),
                                          static_cast<uint8_t>(address)};
    return Escaped(bytes, kAddressBytes);
}

bool IsBlank(const std::vector<uint8_t>& block) {
    return std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == kErased; });
}

// One exchange: `out` bytes sent, then their echoes and `back` answer bytes
// awaited. The radio echoes each byte as it has taken it in, so its side of
// the line ends one byte after the updater's, plus the answer.
void Turn(AreaWork& w, int64_t out, int64_t back) {
    w.bytesOut += out;
    w.bytesBack += back;
    ++w.turns;
}

class BlockReader {
  public:
    BlockReader(const ImageRecordReader& r, int size) : reader(r), block(size) {}
    // The frame's length on the line, or 0 for a blank block when `skipBlank`.
    int FrameBytes(int address, bool skipBlank) {
        reader.Read(address, static_cast<int>(block.size()), block.data());
        if (skipBlank && IsBlank(block)) return 0;
        return kFrameFraming + AddressBytes(address) +
               Escaped(block.data(), static_cast<int>(block.size()));
    }

  private:
    const ImageRecordReader& reader;
    std::vector<uint8_t> block;
};

// Frames of a range, one answered exchange each.
void RangeFrames(AreaWork& w, BlockReader& blocks, int first, int last, int step, bool skipBlank) {
    for (int address = first; address <= last; address += step) {
        const int bytes = blocks.FrameBytes(address, skipBlank);
        if (bytes > 0) Turn(w, bytes, 1);
    }
}

}  // namespace

WriteTimeEstimate::WriteTimeEstimate(ImageSource source) : images(std::move(source)) {}

double WriteTimeEstimate::ByteUs() {
    return kBitsPerByte * 1e6 / kBaudLine;
}

const AreaWork& WriteTimeEstimate::WorkOf(int area) {
    std::optional<AreaWork>& slot = work.at(static_cast<size_t>(area - 1));
    if (!slot) slot = Count(area);
    return *slot;
}

int64_t WriteTimeEstimate::AreaMs(int area) {
    const AreaWork& w = WorkOf(area);
    const double lineUs = static_cast<double>(w.bytesOut + w.bytesBack + w.turns) * ByteUs();
    return w.waitMs + static_cast<int64_t>(std::ceil(lineUs / 1000.0));
}

AreaWork WriteTimeEstimate::Count(int area) const {
    const AreaParams& p = AreaParamsOf(area);
    const ImageRecordReader main(images(area, false), p.addressBias, p.capacity);
    BlockReader blocks(main, p.blockSize);
    AreaWork w;
    w.waitMs = 2 * kDrainMs + kWritePauseMs + p.resetWaitMs;

    Turn(w, 1, kPollAnswerBytes);
    Turn(w, 1, 1);  // select
    Turn(w, kIdTextBytes, 1);
    Turn(w, 1, 1);  // synchronisation
    Turn(w, 1, 1);  // challenge
    Turn(w, 1, 1);  // firmware kind

    if (!IsCpuArea(area)) {
        // The version's answer, then the radio's "ready" in place of a loader's.
        Turn(w, kVersionTextBytes, 2);
        const int block = p.blockSize;
        RangeFrames(w, blocks, p.applicationStart, p.applicationEnd, block, false);
        Turn(w, kWordFrameBytes, 1);  // the sum, ahead of the last block
        Turn(w, 0, 1);                // the final answer after the last block
        w.bytesOut += kEndFrameBytes;
        return w;
    }

    Turn(w, kVersionTextBytes, 1);
    Turn(w, kLoaderLengthBytes, kLoaderLengthBytes);
    const ImageRecordReader loader(images(area, true), p.addressBias, p.capacity);
    for (int64_t left = loader.Length(); left > 0; left -= kLoaderBatch)
        Turn(w, std::min<int64_t>(left, kLoaderBatch), 0);
    Turn(w, 0, 1);  // the loader has started

    // The system range is compared block by block and rewritten once a block
    // differs; which of the two a radio takes is not known beforehand, so
    // the longer counts.
    const int systemEnd = p.systemEnd;
    AreaWork compared, rewritten;
    RangeFrames(compared, blocks, p.systemStart, systemEnd, p.blockSize, false);
    Turn(rewritten, blocks.FrameBytes(p.systemStart, false), 1);
    RangeFrames(rewritten, blocks, p.systemStart, systemEnd, p.blockSize, true);
    const AreaWork& system =
        compared.bytesOut + compared.turns >= rewritten.bytesOut + rewritten.turns ? compared
                                                                                   : rewritten;
    w.bytesOut += system.bytesOut;
    w.bytesBack += system.bytesBack;
    w.turns += system.turns;

    const int systemLength = p.systemEnd - p.systemStart;
    const int windowStart = area == 2 ? p.applicationStart + systemLength + 1 : p.applicationStart;
    const int windowEnd = area == 1 ? p.applicationEnd - systemLength - 1 : p.applicationEnd;
    RangeFrames(w, blocks, windowStart, windowEnd, p.blockSize, true);
    Turn(w, kWordFrameBytes, 1);  // the sum
    w.bytesOut += kEndFrameBytes;
    return w;
}
