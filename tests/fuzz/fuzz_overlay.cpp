// The text overlay store reading arbitrary lines, from a line table or from a
// file: every lookup gives a value or the error text, never more than a line
// can hold, and asking the same line twice gives the same answer.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzInput.h"
#include "text/clsGTex.h"

namespace {

void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The keys the input names ("#key" lines), and a few it cannot name.
std::vector<std::string> KeysOf(const std::vector<std::string>& lines) {
    std::vector<std::string> keys = {"Sys_Ovl", "End_Of_Ovl", "", "#"};
    for (const auto& line : lines) {
        if (!line.empty() && line[0] == '#') keys.push_back(line.substr(1));
    }
    return keys;
}

void Look(clsGTex& store, const std::vector<std::string>& keys, FuzzInput& order) {
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string& key = keys[(i + order.Byte()) % keys.size()];
        const int line = order.Byte() % 6 - 1;  // -1 asks for a line that cannot exist
        const std::string once = store.GetText(key, line);
        if (once.size() >= static_cast<size_t>(clsGTex::kReadLimit))
            Fail("value longer than a line");
        if (store.GetText(key, line) != once) Fail("the same line read twice differs");
    }
}

std::string FilePath() {
    static const std::string path = [] {
        char name[] = "/tmp/zq-fuzz-overlay-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) Fail("no temporary file");
        close(fd);
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t mode = in.Byte();
    const uint8_t orderLength = in.Byte();
    const std::vector<uint8_t> orderBytes = in.Bytes(orderLength);
    const std::string text = in.Rest();

    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? end : end - start + 1));
        if (end == std::string::npos) break;
        start = end + 1;
    }

    // The table must outlive the store; a table line keeps its '\n' as an
    // overlay line may, and a C string ends at a zero byte.
    std::vector<const char*> table;
    for (const auto& line : lines) table.push_back(line.c_str());
    clsGTex store;
    if (mode & 1) {
        std::FILE* file = std::fopen(FilePath().c_str(), "wb");
        if (file == nullptr) Fail("temporary file cannot be written");
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        store.AttachFile(FilePath());
    } else {
        store.AttachLines(table);
    }
    FuzzInput order(orderBytes.data(), orderBytes.size());
    Look(store, KeysOf(lines), order);
    return 0;
}
