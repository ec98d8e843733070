// The port search over arbitrary device records: texts of any bytes and
// length (up to the record's whole text field, unterminated), any port
// numbers, and a device count that may not match the records. Whatever the
// library hands back, a chosen port is a usable COM port number or none.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "link/cmcUsbComSrch.h"
#include "platform/ComPortPath.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/search/FakeUsbFind.h"
#include "text/VisibleText.h"

namespace {

struct FakeControl {
    FakeResetFn reset = nullptr;
    FakeAddDeviceFn addDevice = nullptr;
    FakeSetCountFn setCount = nullptr;
};

// Held open for the whole process, so the search's own load finds the same copy.
const FakeControl& Control() {
    static const FakeControl control = [] {
        FakeControl c;
        void* library = dlopen(ZQ_FUZZ_USBFIND, RTLD_NOW);
        if (library == nullptr) {
            std::fprintf(stderr, "%s\n", dlerror());
            std::abort();
        }
        c.reset = reinterpret_cast<FakeResetFn>(dlsym(library, "FakeUsbFind_Reset"));
        c.addDevice = reinterpret_cast<FakeAddDeviceFn>(dlsym(library, "FakeUsbFind_AddDevice"));
        c.setCount = reinterpret_cast<FakeSetCountFn>(dlsym(library, "FakeUsbFind_SetCount"));
        if (!c.reset || !c.addDevice || !c.setCount) std::abort();
        return c;
    }();
    return control;
}

void CheckPort(int port, bool zeroAllowed) {
    const bool usable = port >= platform::kFirstComPort && port <= platform::kLastComPort;
    if (usable || port == -1 || (zeroAllowed && port == 0)) return;
    std::fprintf(stderr, "port %d is neither a COM port nor none\n", port);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Control();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static cmcUsbComSrch search(ZQ_FUZZ_USBFIND);
    FuzzInput in(data, size);
    const FakeControl& fake = Control();
    fake.reset();
    const uint8_t devices = in.Byte() % 8;
    const uint8_t countMode = in.Byte();
    for (int i = 0; i < devices; ++i) {
        const auto port = static_cast<int32_t>(static_cast<uint32_t>(in.Word()) << 16 | in.Word());
        const size_t length = in.Word() % (USBFIND_TEXT_SIZE + 8);
        const std::vector<uint8_t> text = in.Bytes(length);
        fake.addDevice(reinterpret_cast<const char*>(text.data()), text.size(), port);
    }
    // Some libraries report more devices than they describe, or fewer.
    if (countMode & 1) fake.setCount(static_cast<int>(countMode >> 1) - 16);

    const int wanted = static_cast<int>(in.Word()) - 1000;
    const int entry = search.Search(wanted, (countMode & 2) != 0);
    const bool entryValid = entry == -1 || entry == -2 ||
                            (entry >= 0 && entry < static_cast<int>(search.Found().size()));
    if (!entryValid) {
        std::fprintf(stderr, "search gave entry %d of %zu\n", entry, search.Found().size());
        std::abort();
    }
    // No entry may carry a byte that a terminal or a log would act on.
    for (const std::string& found : search.Found()) {
        if (text::VisibleText(found) != found) {
            std::fprintf(stderr, "entry with a control or a stray byte: %s\n",
                         text::VisibleText(found).c_str());
            std::abort();
        }
    }
    // A record naming port 0 gives 0 on purpose: the window then shows
    // "several radios", which stops the run instead of opening no port.
    for (int i = -1; i <= static_cast<int>(search.Found().size()); ++i)
        CheckPort(search.PortOfEntry(i), true);
    CheckPort(search.FindRadioPort(), true);
    return 0;
}
