/*
 * Hands a fatal text to the installed handler, or else to standard error, then aborts even if the
 * handler returns.
 */
#include "platform/FatalStop.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {
FatalHandler g_handler = nullptr;
}

void SetFatalHandler(FatalHandler handler) {
    g_handler = handler;
}

void FatalStop(const std::string& text) {
    if (g_handler) {
        g_handler(text);
    } else {
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
    }
    std::abort();
}

}  // namespace platform
