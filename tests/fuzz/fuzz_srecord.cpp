// The S-record reader with arbitrary text and an arbitrary target window: it
// must accept or refuse, never read or write past the window, and a success
// must give exactly one byte per address of the window.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "firmware/SRecordReader.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint32_t first = static_cast<uint32_t>(in.Word()) << 16 | in.Word();
    // Windows up to 64 KiB keep the image small; the top of the address space is allowed.
    const uint32_t span = in.Word();
    const uint32_t last = first > UINT32_MAX - span ? UINT32_MAX : first + span;
    const std::string text = in.Rest();
    std::vector<uint8_t> image;
    std::string error;
    const bool ok = ReadSRecordText(text, first, last, image, error);
    if (ok && image.size() != static_cast<size_t>(last - first) + 1) {
        std::fprintf(stderr, "image of %zu bytes for a window of %u\n", image.size(),
                     last - first + 1);
        std::abort();
    }
    if (!ok && error.empty()) {
        std::fprintf(stderr, "refused without a reason\n");
        std::abort();
    }
    return 0;
}
