/*
 * Turns a plain image into its stored record and writes such bytes to disk, reporting a failure as
 * text.
 */
#include "firmware/ImageRecord.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "firmware/ImageScrambler.h"

namespace {
// Shifts rather than copies memory, so the order holds on any host: 0x0000027C becomes 7C 02 00
// 00.
void AppendLittleEndian32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}
}  // namespace

std::vector<uint8_t> BuildImageRecord(const ImageLayout& layout, std::vector<uint8_t> image) {
    // The image came by value, so scrambling it in place leaves a caller's copy alone.
    ScrambleImage(image);
    std::vector<uint8_t> record;
    record.reserve(kRecordHeaderSize + image.size());
    AppendLittleEndian32(record, layout.first);
    AppendLittleEndian32(record, layout.last);
    record.insert(record.end(), image.begin(), image.end());
    return record;
}

bool WriteBinaryFile(const std::string& path, const std::vector<uint8_t>& bytes,
                     std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) {
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // Buffered bytes may reach the disk only here, so the stream is tested after closing to
        // catch a full disk too.
        out.close();
    }
    if (!out) {
        error = path + ": cannot write: " + std::strerror(errno);
        return false;
    }
    return true;
}
