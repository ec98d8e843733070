#pragma once
#include <string>
#include <vector>

#include "platform/DynamicLibrary.h"
#include "text/DeviceTextCheck.h"
#include "usbfind/UsbFind.h"

// Finds the COM port of the one connected radio through the optional search
// library, loaded at run time. Without the library no radio is ever found.
class cmcUsbComSrch {
  public:
    // One radio present: its port and its device text, which carries the
    // radio's serial number and so tells it from the others.
    struct RadioEntry {
        int port = 0;
        std::string identity;
    };

    static constexpr const char* kDefaultLibrary = "libUsbFind.so";

    // Loads `libraryName`: a plain file name is looked for beside the
    // executable, then in the installed program's private library folder,
    // then through the system's library search; tests pass a path.
    explicit cmcUsbComSrch(std::string libraryName = kDefaultLibrary);
    ~cmcUsbComSrch();
    cmcUsbComSrch(const cmcUsbComSrch&) = delete;
    cmcUsbComSrch& operator=(const cmcUsbComSrch&) = delete;

    void Load();
    void Unload();
    void ClearList();
    // The index in Found() of the chosen entry, -1 for none, -2 for more than
    // one radio when `allowSeveral` is false.
    int Search(int wantedPort, bool allowSeveral);
    // The port number written in entry `index`, or -1; kept as SelectedPort().
    int PortOfEntry(int index);
    // The port of the one radio (> 0), 0 for two or more, -1 for none.
    int FindRadioPort();
    // Every radio present, in the library's order; one whose port cannot be
    // read is left out. Selects no port.
    std::vector<RadioEntry> ListRadios();

    bool IsReady() const { return ready; }
    // Entries "<device text>  COM=<port>" of the last search's radios.
    const std::vector<std::string>& Found() const { return found; }
    // Devices of the last search whose text names the radio but cannot be
    // trusted (control characters, not UTF-8, too long): no entry is made
    // for them, so they are never chosen, counted or listed as radios.
    const std::vector<text::LeftOutDevice>& LeftOut() const { return leftOut; }
    int SelectedPort() const { return selectedPort; }
    // The device text of the port the last FindRadioPort() returned, empty
    // when it found none.
    const std::string& RadioIdentity() const { return radioIdentity; }

  private:
    std::string ReadDeviceText(const DeviceRecord& record) const;
    static std::string DeviceTextOfEntry(const std::string& entry);

    std::string libraryName;
    platform::DynamicLibrary library;
    OpenDllFn openDll = nullptr;
    CloseDllFn closeDll = nullptr;
    SearchUsbDevFn searchUsbDev = nullptr;
    GetUsbDevFn getUsbDev = nullptr;
    std::vector<std::string> found;
    std::vector<text::LeftOutDevice> leftOut;
    int selectedPort = -1;
    std::string radioIdentity;
    bool ready = false;
};
