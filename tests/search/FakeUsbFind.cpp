// A search library for tests: it reports the devices a test gives it and counts
// what it is asked. Built several times, each time without one of the four
// functions where WITHOUT_<name> is defined.
#include "tests/search/FakeUsbFind.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "usbfind/UsbFind.h"

namespace {

struct Device {
    std::string text;
    int port;
};

struct State {
    std::vector<Device> devices;
    bool failOpen = false;
    bool countSet = false;
    int count = 0;
    int openCalls = 0, searchCalls = 0, getCalls = 0, closeCalls = 0;
    int foreignContexts = 0;
    int contextToken = 0;
    bool contextOpen = false;
};

State& TheState() {
    static State state;
    return state;
}

void CheckContext(void* context) {
    State& s = TheState();
    if (!s.contextOpen || context != &s.contextToken) ++s.foreignContexts;
}

}  // namespace

extern "C" {

void FakeUsbFind_Reset(void) {
    TheState() = State{};
}
void FakeUsbFind_FailOpen(int fail) {
    TheState().failOpen = fail != 0;
}
void FakeUsbFind_AddDevice(const char* text, size_t length, int port) {
    TheState().devices.push_back({std::string(text, length), port});
}
void FakeUsbFind_SetCount(int count) {
    TheState().countSet = true;
    TheState().count = count;
}
int FakeUsbFind_Calls(const char* function) {
    const State& s = TheState();
    const std::string name = function;
    if (name == "OpenDll") return s.openCalls;
    if (name == "SearchUsbDev") return s.searchCalls;
    if (name == "GetUsbDev") return s.getCalls;
    if (name == "CloseDll") return s.closeCalls;
    return -1;
}
int FakeUsbFind_ForeignContexts(void) {
    return TheState().foreignContexts;
}

#ifndef WITHOUT_OpenDll
void* OpenDll(void) {
    State& s = TheState();
    ++s.openCalls;
    if (s.failOpen) return nullptr;
    s.contextOpen = true;
    return &s.contextToken;
}
#endif

#ifndef WITHOUT_SearchUsbDev
int SearchUsbDev(void* context) {
    State& s = TheState();
    ++s.searchCalls;
    CheckContext(context);
    return s.countSet ? s.count : static_cast<int>(s.devices.size());
}
#endif

#ifndef WITHOUT_GetUsbDev
int GetUsbDev(void* context, int index, DeviceRecord* record) {
    State& s = TheState();
    ++s.getCalls;
    CheckContext(context);
    if (index < 0 || static_cast<size_t>(index) >= s.devices.size()) return -1;
    const Device& device = s.devices[static_cast<size_t>(index)];
    // Every byte of the record is written, so a short buffer shows under the
    // address sanitizer; the leading bytes hold junk the search must not read.
    std::memset(record, 0, sizeof *record);
    std::memset(record->reserved, 0xEE, sizeof record->reserved);
    record->port = device.port;
    std::memcpy(record->text, device.text.data(),
                std::min(device.text.size(), sizeof record->text));
    return 0;
}
#endif

#ifndef WITHOUT_CloseDll
int CloseDll(void* context) {
    State& s = TheState();
    ++s.closeCalls;
    CheckContext(context);
    s.contextOpen = false;
    return 0;
}
#endif

}  // extern "C"
