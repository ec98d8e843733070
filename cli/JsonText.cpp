#include "cli/JsonText.h"

#include <cstdio>

#include "text/Utf8.h"

namespace cli {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendEscape(std::string& out, unsigned unit) {
    char escape[16];
    std::snprintf(escape, sizeof escape, "\\u%04x", unit);
    out += escape;
}

void AppendCodePoint(std::string& out, char32_t c) {
    // JSON escapes hold 16 bits, so a larger code point becomes a surrogate pair: U+1F600 leaves
    // 0xF600, whose upper bits 0x3D give d83d and lower ten bits 0x200 give de00.
    if (c >= 0x10000) {
        const char32_t v = c - 0x10000;
        AppendEscape(out, 0xD800 + static_cast<unsigned>(v >> 10));
        AppendEscape(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
    } else {
        AppendEscape(out, static_cast<unsigned>(c));
    }
}

// One character at `at`; a malformed sequence takes one byte and reads as U+FFFD.
char32_t DecodeAt(std::string_view text, std::size_t& at) {
    const text::Utf8Character c = text::DecodeUtf8(text.substr(at));
    at += c.length;
    return c.valid ? c.code : kReplacement;
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    std::size_t at = 0;
    while (at < text.size()) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            AppendCodePoint(out, DecodeAt(text, at));
            continue;
        }
        ++at;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20 || c == 0x7F)
                    AppendEscape(out, c);
                else
                    out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void JsonObject::Key(std::string_view key) {
    // The body starts with the bracket alone, so a length above 1 means that a member is already
    // there and needs a comma.
    if (body.size() > 1) body += ',';
    body += JsonString(key);
    body += ':';
}

JsonObject& JsonObject::Text(std::string_view key, std::string_view value) {
    Key(key);
    body += JsonString(value);
    return *this;
}

JsonObject& JsonObject::Number(std::string_view key, long long value) {
    Key(key);
    body += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::Flag(std::string_view key, bool value) {
    Key(key);
    body += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::Null(std::string_view key) {
    Key(key);
    body += "null";
    return *this;
}

// The value goes in unescaped: it must be complete, valid JSON, or the whole line is unreadable.
JsonObject& JsonObject::Raw(std::string_view key, std::string_view json) {
    Key(key);
    body += json;
    return *this;
}

JsonArray& JsonArray::Raw(std::string_view json) {
    if (body.size() > 1) body += ',';
    body += json;
    return *this;
}

JsonArray& JsonArray::Number(long long value) {
    return Raw(std::to_string(value));
}

}  // namespace cli
