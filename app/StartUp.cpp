/*
 * Checks the overlay's marker and reads the window size from its texts, giving no size unless both
 * numbers parse whole; the program's own name comes from the system.
 */
#include "app/StartUp.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>

#include "text/BuiltInOverlay.h"
#include "text/clsGTex.h"

namespace startup {
namespace {

std::optional<int> StrictInteger(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    const std::size_t last = text.find_last_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    // from_chars takes a minus but no plus: " +440 " is read from the first 4.
    if (*begin == '+') ++begin;
    int value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // "440px" stops at the p and gives none, not 440.
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

}  // namespace

bool MarkerIntact(clsGTex& texts) {
    return texts.GetText(kOverlayMarkerKey, 0) == kOverlayMarkerValue;
}

std::optional<FormSize> ReadFormSize(clsGTex& texts) {
    const auto width = StrictInteger(texts.GetText(kOverlayFormSizeKey, 0));
    const auto height = StrictInteger(texts.GetText(kOverlayFormSizeKey, 1));
    if (!width || !height) return std::nullopt;
    return FormSize{*width, *height};
}

std::string NotAnIntegerText(const std::string& value) {
    return "'" + value + "' is not a valid integer value.";
}

std::string ProgramFileName() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return program_invocation_short_name;
    // readlink adds no terminating null, so its count sets the string's length.
    const std::string full(path, static_cast<std::size_t>(n));
    // Without a slash, npos + 1 wraps to 0 and the whole text is kept.
    return full.substr(full.find_last_of('/') + 1);
}

}  // namespace startup
