#pragma once
// The kernel's write log (the device-mapper target that logs every write,
// flush and mark a disk receives, in the order they reached it), read back and
// replayed onto a copy of the disk as it was when logging began.
//
// Layout, little-endian: a super block in the first sector (magic, version,
// entry count, sector size), then from the second sector on one entry after
// another: a header sector (target sector, sector count, flags, text length;
// a mark's text follows the header in that sector), then, for a write, its
// sectors of data. Sectors are of the logged disk's sector size.
#include <cstdint>
#include <string>
#include <vector>

namespace powercut {

struct LogEntry {
    static constexpr uint64_t kFlush = 1 << 0;
    static constexpr uint64_t kFua = 1 << 1;
    static constexpr uint64_t kDiscard = 1 << 2;
    static constexpr uint64_t kMark = 1 << 3;
    static constexpr uint64_t kMetadata = 1 << 4;

    uint64_t sector = 0;  // in the disk's sectors
    uint64_t sectorCount = 0;
    uint64_t flags = 0;
    std::string mark;         // a mark's text
    uint64_t dataOffset = 0;  // where its data lies in the log, in bytes

    bool IsMark() const { return (flags & kMark) != 0; }
    bool IsDiscard() const { return (flags & kDiscard) != 0; }
    bool IsFlush() const { return (flags & kFlush) != 0; }
    bool IsWrite() const { return !IsMark() && !IsDiscard() && sectorCount > 0; }
};

struct LogResult {
    bool ok = true;
    std::string reason;
};

class WriteLog {
  public:
    static constexpr uint64_t kMagic = 0x6a736677736872ULL;
    static constexpr uint64_t kVersion = 1;
    static constexpr uint32_t kHeaderBytes = 32;

    // Reads the super block and every entry's header from the file at `path`;
    // a log that is cut short, of another version or of an unknown kind of
    // entry is refused with the reason.
    LogResult Open(const std::string& path);

    const std::vector<LogEntry>& Entries() const { return entries; }
    uint32_t SectorSize() const { return sectorSize; }

    // Applies entries [from, to) in order to the disk image at `diskPath`:
    // writes their data, zeroes discarded ranges. Flushes and marks change
    // nothing on the copy; where the log was cut is what a power cut left.
    LogResult Apply(const std::string& diskPath, size_t from, size_t to) const;

  private:
    std::string logPath;
    uint32_t sectorSize = 0;
    uint64_t logBytes = 0;
    std::vector<LogEntry> entries;
};

// One line for an entry: "write SECTOR COUNT", "flush", "flush write ...",
// "discard SECTOR COUNT" or "mark TEXT" (a write may carry "fua" too).
std::string Describe(const LogEntry& entry);

}  // namespace powercut
