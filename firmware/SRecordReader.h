#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Reads Motorola S-records (S0 to S9) into an image that covers the target
// addresses first..last; addresses no record names keep 0xFF, as erased flash.
// A bad record stops the read: the error names the line ("line 12: ...").
bool ReadSRecordText(std::string_view text, uint32_t first, uint32_t last,
                     std::vector<uint8_t>& image, std::string& error);

// The same for a file; the error then reads "<path>:<line>: ...".
bool ReadSRecordFile(const std::string& path, uint32_t first, uint32_t last,
                     std::vector<uint8_t>& image, std::string& error);
