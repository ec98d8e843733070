#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Fields of a request or an answer between processes, each as its length and
// its bytes, so that any text (a path, a reason, a log's bytes) passes whole.
void PutField(std::string& out, std::string_view field);
// The fields of `text`; nothing when it is not made of fields.
std::optional<std::vector<std::string>> TakeFields(std::string_view text);
// A field that holds a decimal number of 32 bits, nothing else.
std::optional<uint32_t> NumberField(std::string_view field);
// The fields as one text, in order.
std::string JoinFields(const std::vector<std::string>& fields);

}  // namespace platform
