/*
 * Keeps a mode's low twelve bits and prints them in octal: 0100660 gives "0660".
 */
#include "platform/FileMode.h"

#include <cstdio>

namespace platform {

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace platform
