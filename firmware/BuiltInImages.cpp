/*
 * Hands out the firmware records linked into the program as pointer-and-size views, so nothing is
 * copied or allocated. The symbols that bound each record fill a table indexed by area and image
 * kind, and a lookup turns one pair into a view. Whether the images are synthetic is fixed at
 * build time, apart from the table.
 */
#include "firmware/BuiltInImages.h"

#include <array>

// Defined by the generated assembler source that includes the record files.
extern "C" {
extern const uint8_t zq_fw_area1_loader_start[], zq_fw_area1_loader_end[];
extern const uint8_t zq_fw_area1_main_start[], zq_fw_area1_main_end[];
extern const uint8_t zq_fw_area2_loader_start[], zq_fw_area2_loader_end[];
extern const uint8_t zq_fw_area2_main_start[], zq_fw_area2_main_end[];
extern const uint8_t zq_fw_area3_loader_start[], zq_fw_area3_loader_end[];
extern const uint8_t zq_fw_area3_main_start[], zq_fw_area3_main_end[];
extern const uint8_t zq_fw_area4_main_start[], zq_fw_area4_main_end[];
extern const uint8_t zq_fw_area5_main_start[], zq_fw_area5_main_end[];
}

namespace {
// The end lies one past the last byte, so end minus start is the size. A pair of nulls marks an
// image the area lacks.
struct StoredRecord {
    const uint8_t* start;
    const uint8_t* end;
};

constexpr int kAreaCount = 5;

// Per area: the main image, then the loader.
const std::array<std::array<StoredRecord, 2>, kAreaCount> kRecords = {{
    {{{zq_fw_area1_main_start, zq_fw_area1_main_end},
      {zq_fw_area1_loader_start, zq_fw_area1_loader_end}}},
    {{{zq_fw_area2_main_start, zq_fw_area2_main_end},
      {zq_fw_area2_loader_start, zq_fw_area2_loader_end}}},
    {{{zq_fw_area3_main_start, zq_fw_area3_main_end},
      {zq_fw_area3_loader_start, zq_fw_area3_loader_end}}},
    {{{zq_fw_area4_main_start, zq_fw_area4_main_end}, {nullptr, nullptr}}},
    {{{zq_fw_area5_main_start, zq_fw_area5_main_end}, {nullptr, nullptr}}},
}};
}  // namespace

ImageRecordView BuiltInImageRecord(int area, bool loader) {
    if (area < 1 || area > kAreaCount) return {nullptr, 0};
    // Areas count from 1 and rows from 0: the loader of area 3 is kRecords[2][1].
    const StoredRecord& record = kRecords[area - 1][loader ? 1 : 0];
    // Reached for the loaders of areas 4 and 5, whose pairs are null.
    if (record.start == nullptr) return {nullptr, 0};
    return {record.start, static_cast<size_t>(record.end - record.start)};
}

bool BuiltInImagesAreSynthetic() {
    return ZQ_SYNTHETIC_IMAGES != 0;
}
