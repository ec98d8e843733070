#include "text/Utf8.h"

#include <cstdint>

namespace text {
namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;

struct Lead {
    std::size_t length = 0;  // 0 for a byte no sequence begins with
    char32_t bits = 0;
    char32_t least = 0;  // the smallest code point of that length: less is overlong
};

// C0 and C1 could only begin overlong forms of ASCII, F5 to F7 code points
// beyond U+10FFFF, F8 to FF nothing at all.
Lead LeadOf(uint8_t byte) {
    if (byte < 0x80) return {1, byte, 0};
    if (byte >= 0xC2 && byte <= 0xDF) return {2, char32_t{byte} & 0x1Fu, 0x80};
    if (byte >= 0xE0 && byte <= 0xEF) return {3, char32_t{byte} & 0x0Fu, 0x800};
    if (byte >= 0xF0 && byte <= 0xF4) return {4, char32_t{byte} & 0x07u, 0x10000};
    return {};
}

bool IsContinuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

}  // namespace

Utf8Character DecodeUtf8(std::string_view text) {
    const auto first = static_cast<uint8_t>(text.front());
    const Utf8Character malformed{first, 1, false};
    const Lead lead = LeadOf(first);
    if (lead.length == 0 || lead.length > text.size()) return malformed;
    char32_t code = lead.bits;
    for (std::size_t i = 1; i < lead.length; ++i) {
        const auto next = static_cast<uint8_t>(text[i]);
        if (!IsContinuation(next)) return malformed;
        code = (code << 6) | (next & 0x3Fu);
    }
    if (code < lead.least || code > kLastCodePoint ||
        (code >= kFirstSurrogate && code <= kLastSurrogate))
        return malformed;
    return {code, lead.length, true};
}

bool IsValidUtf8(std::string_view text) {
    while (!text.empty()) {
        const Utf8Character c = DecodeUtf8(text);
        if (!c.valid) return false;
        text.remove_prefix(c.length);
    }
    return true;
}

}  // namespace text
