#include <gtest/gtest.h>
#include <stdlib.h>

#include <QProcess>
#include <QStringList>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/ImageLayout.h"
#include "firmware/ImageRecord.h"
#include "firmware/ImageSource.h"
#include "firmware/SRecordReader.h"
#include "firmware/SyntheticImage.h"
#include "tests/support/ChildEnvironment.h"

namespace fs = std::filesystem;

namespace {

// The count byte covers four address bytes, the data and the checksum, hence size + 5, and data
// may have at most 250 bytes. The checksum is the inverted low byte of the sum of all bytes before
// it. For address 0x0001FF08 with one zero byte the sum is 0x10E, so the line is S3060001FF0800F1.
std::string S3(uint32_t address, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> body = {static_cast<uint8_t>(data.size() + 5),
                                 static_cast<uint8_t>(address >> 24),
                                 static_cast<uint8_t>(address >> 16),
                                 static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    body.insert(body.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (uint8_t b : body) sum += b;
    body.push_back(static_cast<uint8_t>(~sum));
    std::string line = "S3";
    char hex[3];
    for (uint8_t b : body) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
    }
    return line + "\n";
}

// A sparse image: a few bytes at its first and last address, the rest left erased.
std::string SparseImage(const ImageLayout& layout) {
    // The area number as third byte tells images of different areas apart. The second record
    // starts at last - 1 so that its two bytes end exactly on the last address.
    return S3(layout.first, {0x12, 0x34, static_cast<uint8_t>(layout.area)}) +
           S3(layout.last - 1, {0xAB, 0xCD});
}

// Owns a new folder and deletes it with its contents at the end of the scope. Pass it by
// reference, since the destructor of a copy would delete the folder too.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "zqfwXXXXXX").string();
        // mkdtemp replaces the X characters in pattern itself, so pattern then holds the real
        // name. An empty path marks failure and keeps the destructor from removing anything.
        path = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~TempDir() {
        // With an error code remove_all reports failure there instead of throwing from a
        // destructor.
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(fs::path(path) / name, std::ios::binary) << text;
    }
    std::string path;
};

// Gives each layout a valid file, so that a tool run can fail only through what a test spoils
// afterwards.
void WriteFullSet(const TempDir& dir, const char* extension) {
    for (const ImageLayout& layout : kImageLayouts)
        dir.Write(std::string(layout.name) + extension, SparseImage(layout));
}

TEST(ImageSource, WithoutSRecordFolderGivesTheSyntheticImage) {
    const ImageLayout& layout = *FindImageLayout(3, false);
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(LoadImage(layout, "", image, error));
    EXPECT_EQ(image, MakeSyntheticImage(layout));
}

TEST(ImageSource, SyntheticImagesAreTheSameEveryTime) {
    for (const ImageLayout& layout : kImageLayouts) {
        SCOPED_TRACE(layout.name);
        // Two calls in one process would differ if the generator carried state over from one call
        // to the next.
        const std::vector<uint8_t> once = MakeSyntheticImage(layout);
        EXPECT_EQ(once.size(), layout.Length());
        EXPECT_EQ(once, MakeSyntheticImage(layout));
    }
}

// FNV-1a in 64 bits: XOR the byte in, then multiply, with overflow wrapping modulo 2^64. Swapping
// the two steps gives other hashes than those pinned below.
uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001B3ull;
    return hash;
}

// Pinned so that a change of compiler, library or machine cannot change the images unseen.
TEST(ImageSource, SyntheticRecordsAreTheSameOnEveryMachine) {
    // One hash per entry of kImageLayouts, in the same order. Each covers the whole record as
    // built, so a change in the header or the record format shows up as well as one in the image.
    const uint64_t expected[] = {
        0x8185D99D63336FE8ull, 0x7A50A6C6DC9AF2C5ull, 0x77492054ADFF21F0ull, 0xE7722B3B40A7070Bull,
        0x002DA17613E577AAull, 0x00E2333238253A6Aull, 0x8E160642B50071CBull, 0xD324B044A8622B6Eull};
    for (size_t i = 0; i < kImageLayouts.size(); ++i) {
        SCOPED_TRACE(kImageLayouts[i].name);
        const ImageLayout& layout = kImageLayouts[i];
        EXPECT_EQ(Fnv1a(BuildImageRecord(layout, MakeSyntheticImage(layout))), expected[i]);
    }
}

TEST(ImageSource, TakesEachImageFromItsSRecordFileInAnyExtension) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const char* extensions[] = {".mot", ".s19", ".s28", ".s37"};
    for (size_t i = 0; i < kImageLayouts.size(); ++i) {
        const ImageLayout& layout = kImageLayouts[i];
        SCOPED_TRACE(layout.name);
        // The extensions take turns, the fifth image getting .mot again. All files hold S3
        // records, so the extension must not decide which record types are accepted. Earlier files
        // stay in the folder, so the image must be picked by name.
        dir.Write(std::string(layout.name) + extensions[i % 4], SparseImage(layout));
        std::vector<uint8_t> image;
        std::string error;
        ASSERT_TRUE(LoadImage(layout, dir.path, image, error)) << error;
        ASSERT_EQ(image.size(), layout.Length());
        // Offset 2 is the area byte of the first record, size - 2 is the start of the last one,
        // and the middle lies in the gap, which must read as erased.
        EXPECT_EQ(image[2], layout.area);
        EXPECT_EQ(image[image.size() - 2], 0xAB);
        EXPECT_EQ(image[image.size() / 2], 0xFF);
    }
}

TEST(ImageSource, MissingOrAmbiguousFileIsAnError) {
    TempDir dir;
    const ImageLayout& layout = *FindImageLayout(2, true);
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_FALSE(LoadImage(layout, dir.path, image, error));
    EXPECT_NE(error.find("no S-record file for area2_loader"), std::string::npos) << error;

    // Either file alone would do; together they must be refused, not settled by a hidden
    // preference.
    dir.Write("area2_loader.mot", SparseImage(layout));
    dir.Write("area2_loader.s37", SparseImage(layout));
    EXPECT_FALSE(LoadImage(layout, dir.path, image, error));
    EXPECT_NE(error.find("several S-record files"), std::string::npos) << error;
}

TEST(ImageSource, BadFileErrorNamesFileAndLine) {
    TempDir dir;
    const ImageLayout& layout = *FindImageLayout(5, false);
    dir.Write("area5_main.s19", SparseImage(layout) + "\n" + S3(layout.last + 1, {0x00}));
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_FALSE(LoadImage(layout, dir.path, image, error));
    const std::string file = (fs::path(dir.path) / "area5_main.s19").string();
    // rfind from position 0 finds the text only at the very start, so the message must begin with
    // the file name.
    EXPECT_EQ(error.rfind(file + ":4: data at 0x0001FF08", 0), 0u) << error;
}

// The tool as the build runs it.
struct ToolRun {
    int status;
    std::string output;
};

ToolRun RunTool(const QStringList& arguments) {
    QProcess tool;
    tool.setProcessEnvironment(zqtest::ChildEnvironment().ForQProcess());
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(ZQ_FWGEN_PATH, arguments);
    ToolRun run{-1, ""};
    if (!tool.waitForFinished(-1)) return run;
    run.output = tool.readAll().toStdString();
    run.status = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    return run;
}

QStringList OutAndSRecords(const std::string& out, const std::string& in) {
    return {"--out", QString::fromStdString(out), "--srec-dir", QString::fromStdString(in)};
}

std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(FirmwareTool, BadSRecordFileStopsWithFileAndLine) {
    TempDir in, out;
    WriteFullSet(in, ".mot");
    in.Write("area3_loader.mot", "S00600004844521B\nS3060000000001F7\n");  // checksum off by one
    const ToolRun run = RunTool(OutAndSRecords(out.path, in.path));
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find((fs::path(in.path) / "area3_loader.mot").string() + ":2: checksum"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(fs::is_empty(out.path)) << "no partial set of records";
}

TEST(FirmwareTool, WritesRecordsFromSRecordFiles) {
    TempDir in, out;
    WriteFullSet(in, ".s37");
    const ToolRun run = RunTool(OutAndSRecords(out.path, in.path));
    ASSERT_EQ(run.status, 0) << run.output;
    for (const ImageLayout& layout : kImageLayouts) {
        SCOPED_TRACE(layout.name);
        const std::vector<uint8_t> record =
            ReadAll(fs::path(out.path) / (std::string(layout.name) + ".rec"));
        ASSERT_EQ(record.size(), kRecordHeaderSize + layout.Length());
        EXPECT_EQ(record[0], static_cast<uint8_t>(layout.first));
        EXPECT_EQ(record[7], static_cast<uint8_t>(layout.last >> 24));
    }
}

TEST(FirmwareTool, RefusesUnknownArguments) {
    EXPECT_NE(RunTool({"--bogus", "x"}).status, 0);
    EXPECT_NE(RunTool({}).status, 0);
}

}  // namespace
