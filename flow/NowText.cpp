#include "flow/NowText.h"

#include <ctime>

std::string NowText(const char* format, bool utc) {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (utc)
        gmtime_r(&now, &parts);
    else
        localtime_r(&now, &parts);
    char text[64];
    if (std::strftime(text, sizeof text, format, &parts) == 0) return "";
    return text;
}
