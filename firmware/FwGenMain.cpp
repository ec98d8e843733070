// Build-time tool: writes the eight stored image records into a folder.
//   zq5310-fwgen --out <folder> [--srec-dir <folder>]
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/ImageLayout.h"
#include "firmware/ImageRecord.h"
#include "firmware/ImageSource.h"

namespace {
struct Options {
    std::string outDir;
    std::string srecDir;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        if (flag == "--out") {
            options.outDir = argv[i + 1];
        } else if (flag == "--srec-dir") {
            options.srecDir = argv[i + 1];
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && !options.outDir.empty();
}

int Fail(const std::string& error) {
    std::fprintf(stderr, "zq5310-fwgen: error: %s\n", error.c_str());
    return 1;
}
}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: zq5310-fwgen --out <folder> [--srec-dir <folder>]\n");
        return 2;
    }
    // Every image is read before any record is written, so a bad input leaves no mixed set.
    std::vector<std::vector<uint8_t>> records;
    std::string error;
    for (const ImageLayout& layout : kImageLayouts) {
        std::vector<uint8_t> image;
        if (!LoadImage(layout, options.srecDir, image, error)) return Fail(error);
        records.push_back(BuildImageRecord(layout, std::move(image)));
    }
    for (size_t i = 0; i < kImageLayouts.size(); ++i) {
        const std::string path = options.outDir + "/" + kImageLayouts[i].name + ".rec";
        if (!WriteBinaryFile(path, records[i], error)) return Fail(error);
    }
    return 0;
}
