#include "text/VisibleText.h"

#include <cstdint>

#include "text/Utf8.h"

namespace text {
namespace {

constexpr char32_t kDelete = 0x7F;
constexpr char32_t kLastC1 = 0x9F;

bool TurnsDirection(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

void AppendByteEscape(std::string& out, uint8_t byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

}  // namespace

bool IsHiddenControl(char32_t c) {
    return c < 0x20 || (c >= kDelete && c <= kLastC1) || TurnsDirection(c) || c == 0x2028 ||
           c == 0x2029;
}

std::string VisibleText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const Utf8Character c = DecodeUtf8(text);
        const std::string_view bytes = text.substr(0, c.length);
        if (c.valid && !IsHiddenControl(c.code)) {
            out += bytes;
        } else {
            for (const char byte : bytes) AppendByteEscape(out, static_cast<uint8_t>(byte));
        }
        text.remove_prefix(c.length);
    }
    return out;
}

}  // namespace text
