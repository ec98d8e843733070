#include "tests/powercut/WriteLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace powercut {

namespace {

constexpr uint32_t kSmallestSector = 512;
constexpr uint32_t kLargestSector = 65536;
constexpr uint64_t kKnownFlags =
    LogEntry::kFlush | LogEntry::kFua | LogEntry::kDiscard | LogEntry::kMark | LogEntry::kMetadata;
constexpr size_t kCopyChunk = 1 << 20;

uint64_t Le64(const unsigned char* p) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

uint32_t Le32(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

LogResult Failed(const std::string& reason) {
    return {false, reason};
}

LogResult FromErrno(const std::string& what) {
    return Failed(what + ": " + std::strerror(errno));
}

// The whole of `size` bytes at `offset`, or false.
bool ReadAt(int fd, void* into, size_t size, uint64_t offset) {
    auto* out = static_cast<unsigned char*>(into);
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool WriteAt(int fd, const void* from, size_t size, uint64_t offset) {
    const auto* in = static_cast<const unsigned char*>(from);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, in, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        in += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

class Descriptor {
  public:
    Descriptor(const std::string& path, int flags) : fd(::open(path.c_str(), flags | O_CLOEXEC)) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd; }

  private:
    int fd;
};

// Also of a block device, whose status gives no size.
uint64_t SizeOf(int fd) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

}  // namespace

LogResult WriteLog::Open(const std::string& path) {
    entries.clear();
    logPath = path;
    const Descriptor log(path, O_RDONLY);
    if (log.Get() < 0) return FromErrno(path);
    logBytes = SizeOf(log.Get());
    unsigned char super[28];
    if (!ReadAt(log.Get(), super, sizeof(super), 0)) return Failed(path + ": no super block");
    if (Le64(super) != kMagic) return Failed(path + ": not a write log (wrong magic)");
    if (Le64(super + 8) != kVersion)
        return Failed(path + ": write log of version " + std::to_string(Le64(super + 8)));
    const uint64_t count = Le64(super + 16);
    sectorSize = Le32(super + 24);
    if (sectorSize < kSmallestSector || sectorSize > kLargestSector ||
        (sectorSize & (sectorSize - 1)) != 0)
        return Failed(path + ": sector size " + std::to_string(sectorSize));
    if (count > logBytes / sectorSize) return Failed(path + ": more entries than the log holds");

    std::vector<unsigned char> header(sectorSize);
    uint64_t offset = sectorSize;
    for (uint64_t index = 0; index < count; ++index) {
        const std::string where = path + ": entry " + std::to_string(index);
        if (offset > logBytes - sectorSize || !ReadAt(log.Get(), header.data(), sectorSize, offset))
            return Failed(where + " lies beyond the end of the log");
        LogEntry entry;
        entry.sector = Le64(header.data());
        entry.sectorCount = Le64(header.data() + 8);
        entry.flags = Le64(header.data() + 16);
        const uint64_t textLength = Le64(header.data() + 24);
        if ((entry.flags & ~kKnownFlags) != 0) return Failed(where + " has unknown flags");
        offset += sectorSize;
        if (entry.IsMark()) {
            if (textLength > sectorSize - kHeaderBytes || entry.sectorCount != 0)
                return Failed(where + " is a malformed mark");
            entry.mark.assign(reinterpret_cast<const char*>(header.data() + kHeaderBytes),
                              static_cast<size_t>(textLength));
        } else if (textLength != 0) {
            // Data carried in the entry itself comes only from direct-access
            // disks, which the rig does not log.
            return Failed(where + " carries inline data");
        } else if (!entry.IsDiscard()) {
            if (entry.sectorCount > (logBytes - offset) / sectorSize)
                return Failed(where + " is cut off by the end of the log");
            entry.dataOffset = offset;
            offset += entry.sectorCount * sectorSize;
        }
        entries.push_back(entry);
    }
    return {};
}

LogResult WriteLog::Apply(const std::string& diskPath, size_t from, size_t to) const {
    if (from > to || to > entries.size())
        return Failed("entries " + std::to_string(from) + " to " + std::to_string(to) + " of " +
                      std::to_string(entries.size()));
    const Descriptor log(logPath, O_RDONLY);
    if (log.Get() < 0) return FromErrno(logPath);
    const Descriptor disk(diskPath, O_RDWR);
    if (disk.Get() < 0) return FromErrno(diskPath);
    const uint64_t diskSectors = SizeOf(disk.Get()) / sectorSize;
    std::vector<unsigned char> chunk(kCopyChunk);
    for (size_t index = from; index < to; ++index) {
        const LogEntry& e = entries[index];
        if (!e.IsWrite() && !e.IsDiscard()) continue;
        if (e.sector > diskSectors || e.sectorCount > diskSectors - e.sector)
            return Failed(diskPath + ": entry " + std::to_string(index) +
                          " reaches past the end of the disk");
        uint64_t left = e.sectorCount * sectorSize;
        uint64_t source = e.dataOffset;
        uint64_t target = e.sector * sectorSize;
        if (e.IsDiscard()) std::fill(chunk.begin(), chunk.end(), 0);
        while (left > 0) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
            if (!e.IsDiscard() && !ReadAt(log.Get(), chunk.data(), n, source))
                return FromErrno(logPath + ": entry " + std::to_string(index));
            if (!WriteAt(disk.Get(), chunk.data(), n, target)) return FromErrno(diskPath);
            left -= n;
            source += n;
            target += n;
        }
    }
    return {};
}

std::string Describe(const LogEntry& entry) {
    if (entry.IsMark()) return "mark " + entry.mark;
    std::string line;
    if (entry.IsFlush()) line = "flush";
    const auto range = std::to_string(entry.sector) + " " + std::to_string(entry.sectorCount);
    if (entry.IsDiscard()) return line + (line.empty() ? "" : " ") + "discard " + range;
    if (entry.IsWrite()) {
        if (!line.empty()) line += " ";
        line += (entry.flags & LogEntry::kFua) ? "fua write " : "write ";
        line += range;
    }
    return line.empty() ? "empty" : line;
}

}  // namespace powercut
