#include "usbfind/UsbFind.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/cmcUsbComSrch.h"
#include "tests/search/SysfsRootForTests.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

namespace fs = std::filesystem;

struct Listed {
    std::string text;
    int port;
    bool operator==(const Listed&) const = default;
};

void PrintTo(const Listed& d, std::ostream* os) {
    *os << "{\"" << d.text << "\", " << d.port << "}";
}

// Everything the library lists, read through its four functions.
std::vector<Listed> ListThroughLibrary() {
    std::vector<Listed> listed;
    void* context = OpenDll();
    EXPECT_NE(context, nullptr);
    const int count = SearchUsbDev(context);
    for (int i = 0; i < count; ++i) {
        DeviceRecord record;
        std::memset(&record, 0x55, sizeof record);
        EXPECT_EQ(GetUsbDev(context, i, &record), 0);
        for (unsigned char byte : record.reserved) EXPECT_EQ(byte, 0);
        const void* end = std::memchr(record.text, '\0', sizeof record.text);
        EXPECT_NE(end, nullptr) << "text of device " << i << " not terminated";
        if (end == nullptr) continue;
        listed.push_back({record.text, record.port});
    }
    CloseDll(context);
    return listed;
}

void WriteFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A folder of its own for each test, with the library's two inputs pointed
// into it: an empty sysfs tree and no ports folder to begin with.
class UsbFindTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zq_usbfind_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        sys = root / "sys";
        fs::create_directories(sys / "class" / "tty");
        SetSysfsRootForTests(sys.c_str());
        variables.Unset("ZQ5310_PORTS");
    }
    void TearDown() override {
        SetSysfsRootForTests("/sys");
        fs::remove_all(root);
    }

    fs::path UsbDevice(const std::string& id, const std::string& product,
                       const std::string& serial) {
        const fs::path folder = sys / "devices" / "pci0000:00" / "usb1" / id;
        WriteFile(folder / "product", product + "\n");
        WriteFile(folder / "serial", serial + "\n");
        WriteFile(folder / "idVendor", "0403\n");
        return folder;
    }
    // A usb-serial tty sits below its interface; an ACM tty's device is the
    // interface itself. `number` is bInterfaceNumber as the kernel writes it.
    fs::path Interface(const fs::path& device, const std::string& number, const std::string& tty,
                       bool acm = false) {
        const fs::path interface = device / (device.filename().string() + ":1." + number);
        WriteFile(interface / "bInterfaceNumber", number + "\n");
        const fs::path target = acm ? interface : interface / tty;
        fs::create_directories(target);
        LinkTty(tty, target);
        return interface;
    }
    void LinkTty(const std::string& tty, const fs::path& target) {
        fs::create_directories(sys / "class" / "tty" / tty);
        fs::create_directory_symlink(target, sys / "class" / "tty" / tty / "device");
    }

    fs::path root, sys;
    ScopedEnvironment variables;
};

TEST_F(UsbFindTest, SysfsListsEachInterfaceWithItsLetterAndPort) {
    const fs::path radio = UsbDevice("1-2", "ZQ-5310", "VR000001");
    Interface(radio, "00", "ttyUSB0");
    Interface(radio, "01", "ttyUSB1");
    Interface(UsbDevice("1-3", "FT232R USB UART", "A9Z"), "00", "ttyUSB2");
    Interface(UsbDevice("1-4", "Modem", "M1"), "00", "ttyACM3", true);
    LinkTty("ttyS0", sys / "devices" / "platform" / "serial8250");
    fs::create_directories(sys / "class" / "tty" / "tty0");

    const std::vector<Listed> expected = {{"ZQ-5310 VR000001 A", 1},
                                          {"ZQ-5310 VR000001 B", 2},
                                          {"FT232R USB UART A9Z A", 3},
                                          {"Modem M1 A", 132}};
    EXPECT_EQ(ListThroughLibrary(), expected);

    cmcUsbComSrch search(USBFIND_FOR_TESTS);  // loaded as the program loads its library
    ASSERT_TRUE(search.IsReady());
    EXPECT_EQ(search.FindRadioPort(), 1);
    EXPECT_EQ(search.Found(), std::vector<std::string>{"ZQ-5310 VR000001 A  COM=1"});
}

TEST_F(UsbFindTest, UnreadableSysfsEntriesAreLeftOut) {
    const fs::path good = UsbDevice("1-1", "ZQ-5310", "VR000001");
    Interface(good, "00", "ttyUSB0");

    const fs::path folderProduct = UsbDevice("1-2", "x", "S2");
    fs::remove(folderProduct / "product");
    fs::create_directory(folderProduct / "product");
    Interface(folderProduct, "00", "ttyUSB1");

    const fs::path fifoProduct = UsbDevice("1-3", "x", "S3");
    fs::remove(fifoProduct / "product");
    ASSERT_EQ(mkfifo((fifoProduct / "product").c_str(), 0600), 0);
    Interface(fifoProduct, "00", "ttyUSB2");

    const fs::path badNumber = UsbDevice("1-4", "ZQ-5310", "S4");
    WriteFile(Interface(badNumber, "00", "ttyUSB3") / "bInterfaceNumber", "zz\n");
    WriteFile(Interface(badNumber, "01", "ttyUSB4") / "bInterfaceNumber", "1a\n");  // no letter
    WriteFile(Interface(badNumber, "02", "ttyUSB5") / "bInterfaceNumber", "");

    LinkTty("ttyUSB6", sys / "devices" / "gone");
    LinkTty("ttyUSB7", sys / "devices" / "no-interface");
    fs::create_directories(sys / "devices" / "no-interface");
    fs::create_directories(sys / "class" / "tty" / "ttyUSB8");  // no device link at all
    LinkTty("ttyUSB999", good / "1-1:1.00");                    // a name COM cannot number

    const fs::path noSerial = UsbDevice("1-9", "ZQ-5310", "");
    fs::remove(noSerial / "serial");
    Interface(noSerial, "00", "ttyACM0", true);

    const std::vector<Listed> expected = {{"ZQ-5310 VR000001 A", 1}, {"ZQ-5310  A", 129}};
    EXPECT_EQ(ListThroughLibrary(), expected);
}

TEST_F(UsbFindTest, MissingSysfsListsNothing) {
    fs::remove_all(sys);
    EXPECT_TRUE(ListThroughLibrary().empty());
}

// A pseudo-terminal that stands for the radio's link while the test runs.
class Terminal {
  public:
    Terminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) path = ptsname(master);
    }
    ~Terminal() {
        if (master >= 0) close(master);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    std::string path;

  private:
    int master = -1;
};

TEST_F(UsbFindTest, PortsFolderListsDescribedTerminalsOnly) {
    Terminal terminal;
    ASSERT_FALSE(terminal.path.empty());
    const fs::path ports = root / "ports";
    fs::create_directories(ports);
    variables.Set("ZQ5310_PORTS", ports);
    const auto registerPort = [&](const std::string& entry, const std::string& name) {
        fs::create_symlink(terminal.path, ports / entry);
        WriteFile(ports / (entry + ".name"), name);
    };
    registerPort("COM5", "ZQ-5310 VR000001 A\nsecond line A\n");
    registerPort("COM6", "ZQ-5310 VR000001 B\r\n");
    fs::create_symlink(terminal.path, ports / "COM7");  // no .name
    registerPort("COM8", "");
    registerPort("COM9", std::string("\x01\x02\xfe\xff", 4));
    registerPort("COM10", "ZQ-5310" + std::string(100000, 'x') + "A");
    registerPort("COM11", std::string("\0ZQ-5310 A", 10));
    for (const char* unnamed : {"COM0", "COM257", "COM007", "COM-1", "COM1x", "com12"})
        registerPort(unnamed, "ZQ-5310 VR000009 A");
    fs::create_symlink(ports / "nowhere", ports / "COM20");
    WriteFile(ports / "COM20.name", "ZQ-5310 VR000020 A");  // stale link
    WriteFile(ports / "COM21", "not a terminal");
    WriteFile(ports / "COM21.name", "ZQ-5310 VR000021 A");
    fs::create_symlink(terminal.path, ports / "COM22");
    ASSERT_EQ(mkfifo((ports / "COM22.name").c_str(), 0600), 0);
    WriteFile(ports / "COM23.name", "ZQ-5310 VR000023 A");  // no COM23

    const std::vector<Listed> expected = {{"ZQ-5310 VR000001 A", 5},
                                          {"ZQ-5310 VR000001 B", 6},
                                          {std::string("\x01\x02\xfe\xff", 4), 9},
                                          {"ZQ-5310" + std::string(532, 'x'), 10}};
    EXPECT_EQ(ListThroughLibrary(), expected);

    cmcUsbComSrch search(USBFIND_FOR_TESTS);
    EXPECT_EQ(search.FindRadioPort(), 5);
    EXPECT_EQ(search.Found(), std::vector<std::string>{"ZQ-5310 VR000001 A  COM=5"});
}

// With a ports folder, COMn names the folder's entry: a sysfs tty that no
// entry of the folder leads to cannot be opened under any number.
TEST_F(UsbFindTest, PortsFolderHidesTtysItDoesNotLeadTo) {
    Interface(UsbDevice("1-2", "ZQ-5310", "VR000002"), "00", "ttyUSB0");
    Terminal terminal;
    const fs::path ports = root / "ports";
    fs::create_directories(ports);
    fs::create_symlink(terminal.path, ports / "COM1");
    WriteFile(ports / "COM1.name", "ZQ-5310 VR000001 A\n");
    variables.Set("ZQ5310_PORTS", ports);

    const std::vector<Listed> expected = {{"ZQ-5310 VR000001 A", 1}};
    EXPECT_EQ(ListThroughLibrary(), expected);
}

TEST_F(UsbFindTest, BadArgumentsAreRefusedAndLeaveAnEmptyRecord) {
    WriteFile(root / "ports" / "x", "");
    Terminal terminal;
    fs::create_symlink(terminal.path, root / "ports" / "COM3");
    WriteFile(root / "ports" / "COM3.name", "ZQ-5310 VR000001 A\n");
    variables.Set("ZQ5310_PORTS", root / "ports");

    void* context = OpenDll();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(SearchUsbDev(context), 1);
    DeviceRecord record;
    for (int index : {-1, 1, 1000}) {
        SCOPED_TRACE(index);
        std::memset(&record, 0x55, sizeof record);
        EXPECT_EQ(GetUsbDev(context, index, &record), -1);
        EXPECT_EQ(record.port, 0);
        EXPECT_EQ(record.text[0], '\0');
    }
    EXPECT_EQ(GetUsbDev(context, 0, nullptr), -1);
    EXPECT_EQ(GetUsbDev(nullptr, 0, &record), -1);
    EXPECT_EQ(SearchUsbDev(nullptr), 0);
    EXPECT_EQ(GetUsbDev(context, 0, &record), 0);
    EXPECT_EQ(record.port, 3);
    EXPECT_STREQ(record.text, "ZQ-5310 VR000001 A");
    CloseDll(context);
    CloseDll(nullptr);
}

}  // namespace
