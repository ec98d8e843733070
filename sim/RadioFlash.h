#pragma once
// The radio's flash: five areas of bytes at their image addresses, erased to
// 0xFF, programmed by write frames, and read for the identification block.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/RadioAreas.h"
#include "sim/RadioImages.h"
#include "sim/VirtualRadio.h"

namespace sim {

constexpr uint8_t kErased = 0xFF;

class RadioFlash {
  public:
    RadioFlash();

    // Main images and loaders of the five areas; false when the source gave
    // no usable record for a main image.
    bool LoadImages(const ImageRecordSource& source);
    bool ImagesAvailable() const { return imagesLoaded; }
    const DecodedImage& Loader(int area) const;

    // Presets: false when the images are needed but missing.
    bool Preset(int area, FlashPreset preset);
    // Writes a version text (as the identification block carries it) into the
    // area's flash at its version address.
    bool SetVersionText(int area, const std::string& text);

    void Erase(int area, uint32_t start, uint32_t end);
    // Programs count bytes (flash bits only go from 1 to 0); false outside the area.
    bool Program(int area, uint32_t address, const uint8_t* data, size_t count);
    // -1 outside the area, 0 equal, 1 different.
    int Compare(int area, uint32_t address, const uint8_t* data, size_t count) const;
    uint16_t Sum16(int area, uint32_t start, uint32_t end) const;
    uint8_t ByteAt(int area, uint32_t address) const;

    // The version text the area's image carries where a CPU area keeps it,
    // which the updater announces before writing; false without an image or
    // for a DSP, which keeps its version elsewhere.
    bool ImageVersionText(int area, std::string& text) const;

    std::array<uint8_t, kIdentBlockSize> IdentBlock() const;
    // The checked range of the area equals its image (bytes past the image as 0xFF).
    bool EqualsImage(int area) const;

  private:
    std::vector<uint8_t>& Bytes(int area) { return flash[area - 1]; }
    const std::vector<uint8_t>& Bytes(int area) const { return flash[area - 1]; }
    uint8_t ImageByteAt(int area, uint32_t address) const;
    bool Inside(const AreaInfo& info, uint32_t address, size_t count) const;
    std::string VersionField(const AreaInfo& info) const;
    bool VersionTextAddress(const AreaInfo& info, uint32_t& address) const;

    std::array<std::vector<uint8_t>, kAreaCount> flash;
    std::array<DecodedImage, kAreaCount> mains;
    std::array<DecodedImage, kAreaCount> loaders;
    bool imagesLoaded = false;
};

}  // namespace sim
