#pragma once
#include <optional>
#include <string>

namespace usbfind {

// The first line of a regular file, at most `maxLength` bytes of it, without
// its line end. The line also ends at a zero byte. Nothing when the file cannot
// be opened or read or is not a regular file (a FIFO would block the search).
std::optional<std::string> ReadFirstLine(const std::string& path, size_t maxLength);

}  // namespace usbfind
