#pragma once
#include <string>
#include <string_view>

// One JSON object on one line, for the terminal program's --json events. The
// output is plain ASCII: control characters and everything beyond ASCII are
// written as \u escapes, and bytes that are not UTF-8 (a device text is
// whatever the radio's USB chip reports) as U+FFFD.
namespace cli {

// `text` as a JSON string, quotes included.
std::string JsonString(std::string_view text);

class JsonObject {
  public:
    JsonObject& Text(std::string_view key, std::string_view value);
    JsonObject& Number(std::string_view key, long long value);
    JsonObject& Flag(std::string_view key, bool value);
    JsonObject& Null(std::string_view key);
    // A value already written as JSON: a nested object or an array.
    JsonObject& Raw(std::string_view key, std::string_view json);
    std::string Done() const { return body + "}"; }

  private:
    void Key(std::string_view key);
    std::string body = "{";
};

// A JSON array of already written values.
class JsonArray {
  public:
    JsonArray& Raw(std::string_view json);
    JsonArray& Number(long long value);
    std::string Done() const { return body + "]"; }

  private:
    std::string body = "[";
};

}  // namespace cli
