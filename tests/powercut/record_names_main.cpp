// zq5310-record-names RADIO: the areas the updater's own reading of the
// record of unfinished areas names for the radio with this device text, as a
// run started now would see them, from every place the user's record is kept.
// Prints "unreadable" first when the record could not be read (every area
// then counts as unfinished), then "areas:" and the area numbers.
#include <cstdio>
#include <string>

#include "sequence/clsUnfinishedAreas.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: zq5310-record-names RADIO\n", stderr);
        return 2;
    }
    const std::string radio = argv[1];
    bool warned = false;
    clsUnfinishedAreas record;
    record.Open("", [&](const std::string& warning) {
        warned = true;
        std::fprintf(stderr, "%s\n", warning.c_str());
    });
    if (warned) std::printf("unreadable\n");
    std::printf("areas:");
    for (int area = 1; area <= 5; ++area)
        if (record.Names(radio, area)) std::printf(" %d", area);
    std::printf("\n");
    return 0;
}
