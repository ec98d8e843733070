#include "platform/Fields.h"

#include <charconv>

namespace platform {

void PutField(std::string& out, std::string_view field) {
    out += std::to_string(field.size());
    out += ':';
    out += field;
}

std::optional<std::vector<std::string>> TakeFields(std::string_view text) {
    std::vector<std::string> fields;
    while (!text.empty()) {
        const size_t colon = text.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        size_t length = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + colon, length);
        if (error != std::errc() || end != text.data() + colon || length > text.size() - colon - 1)
            return std::nullopt;
        fields.emplace_back(text.substr(colon + 1, length));
        text.remove_prefix(colon + 1 + length);
    }
    return fields;
}

std::optional<uint32_t> NumberField(std::string_view field) {
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (field.empty() || error != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return value;
}

std::string JoinFields(const std::vector<std::string>& fields) {
    std::string out;
    for (const std::string& field : fields) PutField(out, field);
    return out;
}

}  // namespace platform
