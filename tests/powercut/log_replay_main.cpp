// zq5310-log-replay: the kernel's write log of a disk, listed or replayed.
//   zq5310-log-replay list LOG               one line per entry, numbered from 0
//   zq5310-log-replay apply LOG DISK FROM TO entries FROM to TO-1 onto DISK
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/powercut/WriteLog.h"

namespace {

bool ParseCount(const char* text, size_t& value) {
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0') return false;
    value = static_cast<size_t>(parsed);
    return true;
}

int Usage() {
    std::fputs("usage: zq5310-log-replay list LOG | apply LOG DISK FROM TO\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    powercut::WriteLog log;
    if (const powercut::LogResult opened = log.Open(argv[2]); !opened.ok) {
        std::fprintf(stderr, "zq5310-log-replay: %s\n", opened.reason.c_str());
        return 1;
    }
    if (command == "list" && argc == 3) {
        const auto& entries = log.Entries();
        for (size_t i = 0; i < entries.size(); ++i)
            std::printf("%zu %s\n", i, powercut::Describe(entries[i]).c_str());
        return 0;
    }
    size_t from = 0;
    size_t to = 0;
    if (command != "apply" || argc != 6 || !ParseCount(argv[4], from) || !ParseCount(argv[5], to))
        return Usage();
    if (const powercut::LogResult applied = log.Apply(argv[3], from, to); !applied.ok) {
        std::fprintf(stderr, "zq5310-log-replay: %s\n", applied.reason.c_str());
        return 1;
    }
    return 0;
}
