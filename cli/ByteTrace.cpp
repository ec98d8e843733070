#include "cli/ByteTrace.h"

#include <algorithm>

namespace cli {
namespace {

constexpr size_t kBytesPerLine = 16;
constexpr char kDigits[] = "0123456789ABCDEF";

}  // namespace

ByteTrace::ByteTrace(std::ostream& o, LinkObserver* n) : out(o), next(n) {}

void ByteTrace::Sent(const uint8_t* data, size_t count) {
    if (next != nullptr) next->Sent(data, count);
    Write('>', data, count);
}

void ByteTrace::Received(const uint8_t* data, size_t count) {
    if (next != nullptr) next->Received(data, count);
    Write('<', data, count);
}

void ByteTrace::PortOpened(const platform::LowLatencyReport& lowLatency) {
    if (next != nullptr) next->PortOpened(lowLatency);
}

// Each line is written whole, so that a reader who falls behind never sees half of one.
void ByteTrace::Write(char direction, const uint8_t* data, size_t count) {
    for (size_t first = 0; first < count; first += kBytesPerLine) {
        std::string line(1, direction);
        for (size_t i = first; i < std::min(count, first + kBytesPerLine); ++i) {
            line += ' ';
            line += kDigits[data[i] >> 4];
            line += kDigits[data[i] & 0x0F];
        }
        out << line << '\n';
    }
}

}  // namespace cli
