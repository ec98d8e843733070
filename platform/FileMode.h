#pragma once
#include <sys/types.h>

#include <string>

namespace platform {

// A file's permission bits as four octal digits, e.g. "0660".
std::string ModeText(mode_t mode);

}  // namespace platform
