/*
 * Compares one area's version text in a radio's identification block with that of a reference
 * radio started with the images in its flash.
 */
#include "bench/trust/VersionTrap.h"

#include <algorithm>

#include "bench/trust/Sandbox.h"

namespace trust {
namespace {

struct TextPlace {
    int offset;
    int length;
};

// Where each area's version text sits in the identification block.
constexpr TextPlace kPlaces[sim::kAreaCount] = {{0, 8}, {16, 8}, {8, 8}, {28, 8}, {24, 4}};

}  // namespace

bool ShowsTheImagesVersion(const sim::VirtualRadio& radio, int area) {
    Sandbox folder;
    sim::RadioConfig config;
    config.portsFolder = folder.Folder("ports");
    config.flash = sim::AllAreas(sim::FlashPreset::kImages);
    sim::VirtualRadio reference(config);
    if (!reference.Start()) return false;
    const auto expected = reference.IdentBlock();
    const auto shown = radio.IdentBlock();
    // Areas count from 1: area 2 takes entry 1, so bytes 16 to 23 are compared. The area must lie
    // within 1 to kAreaCount.
    const TextPlace place = kPlaces[area - 1];
    return std::equal(shown.begin() + place.offset, shown.begin() + place.offset + place.length,
                      expected.begin() + place.offset);
}

}  // namespace trust
