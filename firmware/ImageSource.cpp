/*
 * Supplies the plain bytes of one image, either generated or read from the single S-record file
 * that matches its name. The file search runs first and must settle on one path before the reader
 * sees it.
 */
#include "firmware/ImageSource.h"

#include <array>
#include <filesystem>

#include "firmware/SRecordReader.h"
#include "firmware/SyntheticImage.h"

namespace {
constexpr std::array<const char*, 4> kSRecordExtensions = {".mot", ".s19", ".s28", ".s37"};

bool FindSRecordFile(const ImageLayout& layout, const std::string& dir, std::string& path,
                     std::string& error) {
    std::vector<std::string> found;
    for (const char* extension : kSRecordExtensions) {
        const std::filesystem::path candidate =
            std::filesystem::path(dir) / (std::string(layout.name) + extension);
        std::error_code ignored;
        // The error code overload reports failure instead of throwing, so a missing folder simply
        // counts as no file found.
        if (std::filesystem::is_regular_file(candidate, ignored)) found.push_back(candidate);
    }
    // With both area1_main.mot and area1_main.s19 present there is no telling which is meant, so
    // neither is taken.
    if (found.size() == 1) {
        path = found.front();
        return true;
    }
    // Mixing real and stand-in images could brick a radio, so a missing one is fatal.
    error = dir + ": " + (found.empty() ? "no S-record file for " : "several S-record files for ") +
            layout.name + " (" + layout.name + ".mot, .s19, .s28 or .s37)";
    return false;
}
}  // namespace

bool LoadImage(const ImageLayout& layout, const std::string& srecDir, std::vector<uint8_t>& image,
               std::string& error) {
    if (srecDir.empty()) {
        image = MakeSyntheticImage(layout);
        return true;
    }
    std::string path;
    if (!FindSRecordFile(layout, srecDir, path, error)) return false;
    // The bounds are target addresses, so the records of area2_main must lie in
    // 0x08000000..0x080BF81F, without the bias taken off.
    return ReadSRecordFile(path, layout.first, layout.last, image, error);
}
