// The write-log reader against logs laid out as the kernel lays them.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/powercut/WriteLog.h"
#include "tests/sequence/TempFolder.h"

namespace {

using powercut::LogEntry;
using powercut::WriteLog;
using Bytes = std::vector<unsigned char>;

void PutLe(Bytes& out, size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// A log as the target writes it: super block, then header sector and data per entry.
class LogBuilder {
  public:
    explicit LogBuilder(uint32_t sectorSize) : size(sectorSize), bytes(sectorSize) {}

    LogBuilder& Write(uint64_t sector, uint64_t count, unsigned char fill, uint64_t flags = 0) {
        Header(sector, count, flags, 0);
        bytes.insert(bytes.end(), static_cast<size_t>(count * size), fill);
        return *this;
    }
    LogBuilder& Flush() { return Header(0, 0, LogEntry::kFlush, 0); }
    LogBuilder& Discard(uint64_t sector, uint64_t count) {
        return Header(sector, count, LogEntry::kDiscard, 0);
    }
    LogBuilder& Mark(const std::string& text) {
        Header(0, 0, LogEntry::kMark, text.size());
        std::copy(text.begin(), text.end(), bytes.end() - size + WriteLog::kHeaderBytes);
        return *this;
    }
    LogBuilder& Header(uint64_t sector, uint64_t count, uint64_t flags, uint64_t textLength) {
        const size_t at = bytes.size();
        bytes.resize(at + size);
        PutLe(bytes, at, sector, 8);
        PutLe(bytes, at + 8, count, 8);
        PutLe(bytes, at + 16, flags, 8);
        PutLe(bytes, at + 24, textLength, 8);
        ++entries;
        return *this;
    }
    // The super block as the kernel leaves it once the last entry is logged.
    Bytes Finish(uint64_t magic = WriteLog::kMagic, uint64_t version = WriteLog::kVersion) const {
        Bytes out = bytes;
        PutLe(out, 0, magic, 8);
        PutLe(out, 8, version, 8);
        PutLe(out, 16, entries, 8);
        PutLe(out, 24, size, 4);
        return out;
    }

  private:
    uint32_t size;
    Bytes bytes;
    uint64_t entries = 0;
};

void Save(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

Bytes Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Sector `s` of the disk filled with one byte?
bool SectorIs(const Bytes& disk, uint32_t size, size_t s, unsigned char value) {
    for (size_t i = s * size; i < (s + 1) * size; ++i)
        if (disk[i] != value) return false;
    return true;
}

TEST(WriteLog, ReplaysEachPrefixInOrderAtBothSectorSizes) {
    for (const uint32_t size : {512u, 4096u}) {
        SCOPED_TRACE(size);
        TempFolder folder;
        const std::string log = folder.path + "/log";
        const std::string disk = folder.path + "/disk";
        Save(log, LogBuilder(size)
                      .Write(1, 1, 'A')
                      .Flush()
                      .Write(1, 1, 'B', LogEntry::kFua)
                      .Write(2, 2, 'C')
                      .Mark("select-3")
                      .Discard(2, 1)
                      .Finish());
        WriteLog reader;
        ASSERT_TRUE(reader.Open(log).ok);
        std::vector<std::string> lines;
        for (const LogEntry& e : reader.Entries()) lines.push_back(powercut::Describe(e));
        EXPECT_EQ(lines, (std::vector<std::string>{"write 1 1", "flush", "fua write 1 1",
                                                   "write 2 2", "mark select-3", "discard 2 1"}));

        const auto replayed = [&](std::vector<std::pair<size_t, size_t>> steps) {
            Save(disk, Bytes(8 * size, 0xEE));
            for (const auto& [from, to] : steps) EXPECT_TRUE(reader.Apply(disk, from, to).ok);
            return Load(disk);
        };
        Bytes after = replayed({{0, 1}});
        EXPECT_TRUE(SectorIs(after, size, 1, 'A'));
        EXPECT_TRUE(SectorIs(after, size, 2, 0xEE));
        after = replayed({{0, 4}});
        EXPECT_TRUE(SectorIs(after, size, 1, 'B'));
        EXPECT_TRUE(SectorIs(after, size, 2, 'C') && SectorIs(after, size, 3, 'C'));
        EXPECT_TRUE(SectorIs(after, size, 0, 0xEE) && SectorIs(after, size, 4, 0xEE));
        // Step by step is the same as at once; the discard zeroes its sector alone.
        EXPECT_EQ(replayed({{0, 2}, {2, 5}, {5, 6}}), replayed({{0, 6}}));
        after = replayed({{0, 6}});
        EXPECT_TRUE(SectorIs(after, size, 2, 0) && SectorIs(after, size, 3, 'C'));
    }
}

TEST(WriteLog, RefusesALogItCannotReadWhole) {
    const uint32_t size = 512;
    Bytes cutOff = LogBuilder(size).Write(0, 4, 'A').Finish();
    cutOff.resize(cutOff.size() - size);
    Bytes tooMany = LogBuilder(size).Flush().Finish();
    PutLe(tooMany, 16, 2, 8);
    Bytes inline_ = LogBuilder(size).Header(0, 1, 0, 8).Finish();
    const struct {
        const char* name;
        Bytes log;
        const char* reason;
    } cases[] = {
        {"wrong magic", LogBuilder(size).Flush().Finish(WriteLog::kMagic + 1), "magic"},
        {"another version", LogBuilder(size).Flush().Finish(WriteLog::kMagic, 2), "version 2"},
        {"odd sector size", LogBuilder(1000).Flush().Finish(), "sector size 1000"},
        {"data cut off", cutOff, "cut off"},
        {"an entry missing", tooMany, "beyond the end"},
        {"unknown flag", LogBuilder(size).Header(0, 0, 1 << 7, 0).Finish(), "unknown flags"},
        {"mark with sectors", LogBuilder(size).Header(0, 1, LogEntry::kMark, 0).Finish(), "mark"},
        {"inline data", inline_, "inline data"},
        {"no super block", Bytes(10, 0), "no super block"},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Save(folder.path + "/log", c.log);
        const powercut::LogResult opened = WriteLog().Open(folder.path + "/log");
        EXPECT_FALSE(opened.ok);
        EXPECT_NE(opened.reason.find(c.reason), std::string::npos) << opened.reason;
    }
}

TEST(WriteLog, RefusesAWritePastTheDiskAndARangeNotInTheLog) {
    TempFolder folder;
    Save(folder.path + "/log", LogBuilder(512).Write(0, 1, 'A').Write(7, 2, 'B').Finish());
    Save(folder.path + "/disk", Bytes(8 * 512, 0));
    WriteLog reader;
    ASSERT_TRUE(reader.Open(folder.path + "/log").ok);
    EXPECT_TRUE(reader.Apply(folder.path + "/disk", 0, 1).ok);
    EXPECT_NE(reader.Apply(folder.path + "/disk", 1, 2).reason.find("past the end of the disk"),
              std::string::npos);
    EXPECT_FALSE(reader.Apply(folder.path + "/disk", 0, 3).ok);
    EXPECT_FALSE(reader.Apply(folder.path + "/disk", 2, 1).ok);
    EXPECT_EQ(Load(folder.path + "/disk").size(), 8u * 512);
}

}  // namespace
