#include "link/cmcUsbComSrch.h"

#include <cstring>
#include <utility>

#include "platform/ComPortPath.h"

namespace {

const char kModelText[] = "ZQ-5310";
constexpr size_t kModelTextLength = sizeof kModelText - 1;
// Only the radio's first interface is its update link.
constexpr char kRadioInterfaceLetter = 'A';
const std::string kPortMarker = "COM=";
constexpr size_t kPortDigits = 3;
constexpr int kSeveralRadios = -2;
constexpr int kNone = -1;

template <typename Function>
Function EntryPoint(const platform::DynamicLibrary& library, const char* name) {
    // The cast is unchecked: the function type must match the library's real signature and calling
    // convention.
    return reinterpret_cast<Function>(library.Symbol(name));
}

bool NamesTheRadio(const std::string& text) {
    // The length test comes first, so back() is never called on an empty text. The model text
    // alone fails, as it ends in 0, not A.
    return text.size() >= kModelTextLength && text.compare(0, kModelTextLength, kModelText) == 0 &&
           text.back() == kRadioInterfaceLetter;
}

bool IsBlankOrControl(char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
    // blanks.
    return static_cast<unsigned char>(c) <= ' ' || c == '\x7f';
}

std::string Trimmed(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && IsBlankOrControl(text[first])) ++first;
    while (last > first && IsBlankOrControl(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// A whole decimal integer with an optional sign, or -1.
int DecimalOrNone(const std::string& text) {
    size_t pos = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) pos = 1;
    if (pos == text.size()) return kNone;
    int value = 0;
    for (; pos < text.size(); ++pos) {
        if (text[pos] < '0' || text[pos] > '9') return kNone;
        value = value * 10 + (text[pos] - '0');
    }
    return negative ? -value : value;
}

// 0 stays 0: the window reads it as "several radios", which at least stops the
// run. A negative or too high number names no port the program could open.
int UsablePortOrNone(int port) {
    return port >= 0 && port <= platform::kLastComPort ? port : kNone;
}

}  // namespace

cmcUsbComSrch::cmcUsbComSrch(std::string name) : libraryName(std::move(name)) {
    Load();
}

cmcUsbComSrch::~cmcUsbComSrch() {
    Unload();
}

void cmcUsbComSrch::Load() {
    ready = false;
    if (!library.IsOpen()) library.Open(libraryName, ZQ_SEARCH_LIBRARY_FOLDER);
    if (!library.IsOpen()) return;
    openDll = EntryPoint<OpenDllFn>(library, "OpenDll");
    closeDll = EntryPoint<CloseDllFn>(library, "CloseDll");
    searchUsbDev = EntryPoint<SearchUsbDevFn>(library, "SearchUsbDev");
    getUsbDev = EntryPoint<GetUsbDevFn>(library, "GetUsbDev");
    // Search needs all four functions; with a partial set it answers kNone and calls none of them.
    ready = openDll && closeDll && searchUsbDev && getUsbDev;
}

void cmcUsbComSrch::Unload() {
    library.Close();
    // These point into the library just closed, so they must not outlive it.
    openDll = nullptr;
    closeDll = nullptr;
    searchUsbDev = nullptr;
    getUsbDev = nullptr;
    ready = false;
}

void cmcUsbComSrch::ClearList() {
    found.clear();
    leftOut.clear();
}

std::string cmcUsbComSrch::ReadDeviceText(const DeviceRecord& record) const {
    // The library may fill the whole text without a terminating zero.
    return std::string(record.text, strnlen(record.text, sizeof record.text));
}

int cmcUsbComSrch::Search(int wantedPort, bool allowSeveral) {
    ClearList();
    if (!ready) return kNone;
    void* context = openDll();
    if (context == nullptr) return kNone;
    const int count = searchUsbDev(context);
    int result = kNone;
    int matching = 0;
    for (int i = 0; i < count; ++i) {
        DeviceRecord record{};
        getUsbDev(context, i, &record);
        const std::string text = ReadDeviceText(record);
        if (!NamesTheRadio(text)) continue;
        if (const auto fault = text::FaultOfDeviceText(text);
            fault != text::DeviceTextFault::kNone) {
            leftOut.push_back({record.port, text, fault});
            continue;
        }
        found.push_back(text + "  " + kPortMarker + std::to_string(record.port));
        if (result == kNone) {
            result = matching;
        } else if (!allowSeveral) {
            result = kSeveralRadios;
            break;
        }
        if (record.port == wantedPort) result = matching;
        ++matching;
    }
    closeDll(context);
    return result;
}

int cmcUsbComSrch::PortOfEntry(int index) {
    // Reset first, so a failed lookup does not leave the previous port selected.
    selectedPort = kNone;
    // kNone and kSeveralRadios are both negative, so a result of Search can be passed straight in.
    if (index < 0 || static_cast<size_t>(index) >= found.size()) return kNone;
    const std::string& entry = found[static_cast<size_t>(index)];
    // The last marker is the one this class wrote; a device text may hold one too.
    const size_t marker = entry.rfind(kPortMarker);
    if (marker == std::string::npos) return kNone;
    const std::string digits = entry.substr(marker + kPortMarker.size(), kPortDigits);
    selectedPort = UsablePortOrNone(DecimalOrNone(Trimmed(digits)));
    return selectedPort;
}

std::vector<cmcUsbComSrch::RadioEntry> cmcUsbComSrch::ListRadios() {
    Search(kNone, true);
    std::vector<RadioEntry> radios;
    for (size_t i = 0; i < found.size(); ++i) {
        const int port = PortOfEntry(static_cast<int>(i));
        if (port <= 0) continue;
        radios.push_back({port, DeviceTextOfEntry(found[i])});
    }
    // The loop left the last entry's port here; listing does not count as a selection.
    selectedPort = kNone;
    return radios;
}

// The entry is "<device text>  COM=<port>"; the last marker is this class's.
std::string cmcUsbComSrch::DeviceTextOfEntry(const std::string& entry) {
    return entry.substr(0, entry.rfind("  " + kPortMarker));
}

int cmcUsbComSrch::FindRadioPort() {
    radioIdentity.clear();
    const int entry = Search(kNone, false);
    if (entry == kSeveralRadios) return 0;
    const int port = PortOfEntry(entry);
    // A positive port proves that entry is a valid index, since PortOfEntry gives kNone for any
    // other.
    if (port > 0) radioIdentity = DeviceTextOfEntry(found[static_cast<size_t>(entry)]);
    return port;
}
