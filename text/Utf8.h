#pragma once
#include <cstddef>
#include <string_view>

// The program's one reading of UTF-8. Texts from outside (a device's name, a
// file) are whatever their maker put there, so the reading is strict: an
// overlong form, a surrogate, a lead byte beyond U+10FFFF (F5 to FF), a stray
// continuation byte or a sequence cut short is no character.
namespace text {

struct Utf8Character {
    char32_t code = 0;       // the code point; the byte itself when not valid
    std::size_t length = 1;  // bytes taken; a malformed sequence gives up its first byte only
    bool valid = false;
};

// The character at the front of `text`, which must not be empty.
Utf8Character DecodeUtf8(std::string_view text);

bool IsValidUtf8(std::string_view text);

}  // namespace text
