#include "link/cmcUsbComSrch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/DynamicLibrary.h"
#include "tests/search/FakeUsbFind.h"

namespace {

struct Dev {
    std::string text;
    int port;
};

// The test library's controls, reached the way the search reaches its
// functions. Loading the same file again gives the same instance.
class FakeControl {
  public:
    explicit FakeControl(const char* path) {
        library.Open(path);
        reset = Get<FakeResetFn>("FakeUsbFind_Reset");
        failOpen = Get<FakeFailOpenFn>("FakeUsbFind_FailOpen");
        addDevice = Get<FakeAddDeviceFn>("FakeUsbFind_AddDevice");
        setCount = Get<FakeSetCountFn>("FakeUsbFind_SetCount");
        calls = Get<FakeCallsFn>("FakeUsbFind_Calls");
        foreignContexts = Get<FakeForeignContextsFn>("FakeUsbFind_ForeignContexts");
        reset();
    }
    void Add(const std::vector<Dev>& devices) {
        for (const Dev& d : devices) addDevice(d.text.data(), d.text.size(), d.port);
    }

    FakeResetFn reset = nullptr;
    FakeFailOpenFn failOpen = nullptr;
    FakeAddDeviceFn addDevice = nullptr;
    FakeSetCountFn setCount = nullptr;
    FakeCallsFn calls = nullptr;
    FakeForeignContextsFn foreignContexts = nullptr;

  private:
    template <typename Fn>
    Fn Get(const char* name) {
        void* symbol = library.Symbol(name);
        if (symbol == nullptr) ADD_FAILURE() << "test library lacks " << name;
        return reinterpret_cast<Fn>(symbol);
    }
    platform::DynamicLibrary library;
};

class SearchTest : public ::testing::Test {
  protected:
    FakeControl fake{FAKE_USBFIND};
    cmcUsbComSrch search{FAKE_USBFIND};

    void ExpectOneSearchClosed() {
        EXPECT_EQ(fake.calls("OpenDll"), 1);
        EXPECT_EQ(fake.calls("CloseDll"), 1);
        EXPECT_EQ(fake.foreignContexts(), 0);
    }
};

const std::string kRadio = "ZQ-5310 VR000001 A";

struct RadioCase {
    const char* name;
    std::vector<Dev> devices;
    int port;                          // FindRadioPort()
    std::vector<std::string> entries;  // found afterwards
};

std::string Repeat(char c, size_t n) {
    return std::string(n, c);
}

// 540 bytes exactly: the record's whole text, no terminating zero.
const std::string kFullRecordText = "ZQ-5310" + Repeat('x', 532) + "A";

const RadioCase kRadioCases[] = {
    {"radio on port 7", {{kRadio, 7}}, 7, {kRadio + "  COM=7"}},
    {"text ending in B", {{"ZQ-5310 VR000001 B", 7}}, -1, {}},
    {"lower-case model", {{"zq-5310 vr000001 A", 7}}, -1, {}},
    {"model text alone", {{"ZQ-5310", 7}}, -1, {}},
    {"shortest radio text", {{"ZQ-5310A", 8}}, 8, {"ZQ-5310A  COM=8"}},
    {"empty text", {{"", 7}}, -1, {}},
    {"two radios",
     {{kRadio, 7}, {"ZQ-5310 VR000002 A", 9}},
     0,
     {kRadio + "  COM=7", "ZQ-5310 VR000002 A  COM=9"}},
    {"three radios stop at the second",
     {{kRadio, 7}, {"ZQ-5310 VR000002 A", 9}, {"ZQ-5310 VR000003 A", 11}},
     0,
     {kRadio + "  COM=7", "ZQ-5310 VR000002 A  COM=9"}},
    {"other devices skipped",
     {{"FT232R USB UART A1 A", 3}, {kRadio, 12}, {"ZQ-5310 VR000001 B", 13}},
     12,
     {kRadio + "  COM=12"}},
    {"port 1234 read back as 123", {{kRadio, 1234}}, 123, {kRadio + "  COM=1234"}},
    {"port 0 reads as several radios", {{kRadio, 0}}, 0, {kRadio + "  COM=0"}},
    {"highest port", {{kRadio, 256}}, 256, {kRadio + "  COM=256"}},
    {"port above 256", {{kRadio, 257}}, -1, {kRadio + "  COM=257"}},
    {"negative port", {{kRadio, -5}}, -1, {kRadio + "  COM=-5"}},
    {"negative three-digit port", {{kRadio, -123}}, -1, {kRadio + "  COM=-123"}},
    {"port text in the device text", {{"ZQ-5310 COM=99 A", 5}}, 5, {"ZQ-5310 COM=99 A  COM=5"}},
    {"no device", {}, -1, {}},
    // Read without running past the record, and then refused for its length.
    {"text without terminating zero", {{kFullRecordText, 4}}, -1, {}},
    {"text longer than the record", {{kFullRecordText + Repeat('B', 460), 6}}, -1, {}},
};

TEST_F(SearchTest, FindRadioPortKeepsOnlyTheRadiosInterfaceA) {
    for (const RadioCase& c : kRadioCases) {
        SCOPED_TRACE(c.name);
        fake.reset();
        fake.Add(c.devices);
        ASSERT_TRUE(search.IsReady());
        EXPECT_EQ(search.FindRadioPort(), c.port);
        EXPECT_EQ(search.Found(), c.entries);
        ExpectOneSearchClosed();
    }
}

// The identity is the found radio's own device text, and is forgotten by any
// search that does not end on one radio.
TEST_F(SearchTest, RadioIdentityIsTheDeviceTextOfTheLastRadioFound) {
    EXPECT_EQ(search.RadioIdentity(), "");
    const std::string withMarker = "ZQ-5310  COM=99 A";
    fake.Add({{withMarker, 5}});
    EXPECT_EQ(search.FindRadioPort(), 5);
    EXPECT_EQ(search.RadioIdentity(), withMarker);
    fake.reset();
    fake.Add({{kRadio, 7}, {"ZQ-5310 VR000002 A", 9}});
    EXPECT_EQ(search.FindRadioPort(), 0);
    EXPECT_EQ(search.RadioIdentity(), "");
    fake.reset();
    fake.Add({{kRadio, 7}});
    EXPECT_EQ(search.FindRadioPort(), 7);
    EXPECT_EQ(search.RadioIdentity(), kRadio);
    fake.reset();
    fake.Add({{kRadio, 300}});
    EXPECT_EQ(search.FindRadioPort(), -1);
    EXPECT_EQ(search.RadioIdentity(), "");
}

TEST_F(SearchTest, SelectedPortFollowsTheLastEntryRead) {
    fake.Add({{kRadio, 7}});
    EXPECT_EQ(search.SelectedPort(), -1);
    EXPECT_EQ(search.FindRadioPort(), 7);
    EXPECT_EQ(search.SelectedPort(), 7);
    for (int index : {-1, 1, 100}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(search.PortOfEntry(index), -1);
        EXPECT_EQ(search.SelectedPort(), -1);
    }
    EXPECT_EQ(search.PortOfEntry(0), 7);
}

TEST_F(SearchTest, SeveralRadiosPreferTheWantedPort) {
    fake.Add({{kRadio, 7}, {"ZQ-5310 VR000002 A", 9}});
    EXPECT_EQ(search.Search(9, true), 1);
    EXPECT_EQ(search.PortOfEntry(1), 9);
    EXPECT_EQ(search.Search(5, true), 0);
    EXPECT_EQ(search.Search(7, true), 0);
    EXPECT_EQ(search.Found().size(), 2u);
    EXPECT_EQ(search.Search(9, false), -2);
    EXPECT_EQ(fake.calls("OpenDll"), 4);
    EXPECT_EQ(fake.calls("CloseDll"), 4);
}

TEST_F(SearchTest, ListRadiosGivesEveryRadioWithItsPortAndIdentity) {
    fake.Add({{"ZQ-5310 00000003 A", 11},
              {"FT232R USB UART A1 A", 3},
              {"ZQ-5310 COM=99 A", 7},
              {"ZQ-5310 00000002 A", 0},  // no port the program could open
              {"ZQ-5310 00000001 A", 9}});
    const auto radios = search.ListRadios();
    ASSERT_EQ(radios.size(), 3u);
    EXPECT_EQ(radios[0].port, 11);
    EXPECT_EQ(radios[0].identity, "ZQ-5310 00000003 A");
    EXPECT_EQ(radios[1].port, 7);
    EXPECT_EQ(radios[1].identity, "ZQ-5310 COM=99 A");
    EXPECT_EQ(radios[2].port, 9);
    EXPECT_EQ(radios[2].identity, "ZQ-5310 00000001 A");
    EXPECT_EQ(search.SelectedPort(), -1);
    ExpectOneSearchClosed();
}

// A device may say anything of itself: one whose text would reach a terminal
// as a command is no radio, and is told of rather than chosen or counted.
TEST_F(SearchTest, DeviceTextsThatCannotBeTrustedAreLeftOutAndKept) {
    using text::DeviceTextFault;
    const std::vector<text::LeftOutDevice> hostile = {
        {3, "ZQ-5310 \x1b]0;TITLE\x07 A", DeviceTextFault::kControl},
        {4, "ZQ-5310 \rFirmware updating is completed.\x1b[K A", DeviceTextFault::kControl},
        {5, "ZQ-5310 0000\x1b[2J0001 A", DeviceTextFault::kControl},
        {6, "ZQ-5310 \xc0\xb1 A", DeviceTextFault::kNotUtf8},
        {8, kFullRecordText, DeviceTextFault::kTooLong},
    };
    for (const auto& device : hostile) fake.Add({{device.text, device.port}});
    fake.Add({{kRadio, 7}, {"ZQ-5310 \x1b[2J B", 9}});
    EXPECT_EQ(search.FindRadioPort(), 7);
    EXPECT_EQ(search.RadioIdentity(), kRadio);
    EXPECT_EQ(search.Found(), std::vector<std::string>{kRadio + "  COM=7"});
    // Another interface of the radio is no candidate, whatever its text.
    EXPECT_EQ(search.LeftOut(), hostile);
    const auto radios = search.ListRadios();
    ASSERT_EQ(radios.size(), 1u);
    EXPECT_EQ(radios[0].port, 7);
    EXPECT_EQ(search.LeftOut(), hostile);
    fake.reset();
    fake.Add({{hostile[0].text, 3}});
    EXPECT_EQ(search.FindRadioPort(), -1);
    EXPECT_EQ(search.LeftOut().size(), 1u);
    fake.reset();
    EXPECT_EQ(search.FindRadioPort(), -1);
    EXPECT_TRUE(search.LeftOut().empty());
}

TEST_F(SearchTest, EverySearchStartsFromAnEmptyList) {
    fake.Add({{kRadio, 7}});
    EXPECT_EQ(search.FindRadioPort(), 7);
    fake.reset();
    EXPECT_EQ(search.FindRadioPort(), -1);
    EXPECT_TRUE(search.Found().empty());
    fake.Add({{kRadio, 7}});
    search.FindRadioPort();
    search.ClearList();
    EXPECT_TRUE(search.Found().empty());
    EXPECT_EQ(search.PortOfEntry(0), -1);
}

TEST_F(SearchTest, FailedOpenDllEndsTheSearchWithoutCloseDll) {
    fake.Add({{kRadio, 7}});
    fake.failOpen(1);
    EXPECT_EQ(search.FindRadioPort(), -1);
    EXPECT_TRUE(search.Found().empty());
    EXPECT_EQ(fake.calls("OpenDll"), 1);
    EXPECT_EQ(fake.calls("SearchUsbDev"), 0);
    EXPECT_EQ(fake.calls("CloseDll"), 0);
}

TEST_F(SearchTest, ReportedCountBeyondTheDevicesGivesEmptyRecords) {
    fake.Add({{kRadio, 7}});
    fake.setCount(3);
    EXPECT_EQ(search.FindRadioPort(), 7);
    EXPECT_EQ(fake.calls("GetUsbDev"), 3);
    fake.setCount(-4);
    EXPECT_EQ(search.FindRadioPort(), -1);
    EXPECT_EQ(fake.calls("GetUsbDev"), 3);
    EXPECT_EQ(fake.calls("CloseDll"), 2);
}

TEST_F(SearchTest, UnloadLeavesNothingToCallUntilLoadedAgain) {
    fake.Add({{kRadio, 7}});
    search.Unload();
    EXPECT_FALSE(search.IsReady());
    EXPECT_EQ(search.FindRadioPort(), -1);
    EXPECT_EQ(fake.calls("OpenDll"), 0);
    search.Load();
    EXPECT_TRUE(search.IsReady());
    EXPECT_EQ(search.FindRadioPort(), 7);
}

TEST(SearchWithoutLibrary, EverySearchFindsNothing) {
    cmcUsbComSrch search("/nonexistent/libUsbFind.so");
    EXPECT_FALSE(search.IsReady());
    for (int attempt = 0; attempt < 4; ++attempt) EXPECT_EQ(search.FindRadioPort(), -1);
    EXPECT_EQ(search.Search(7, true), -1);
    EXPECT_TRUE(search.Found().empty());
}

TEST(SearchWithoutLibrary, ALibraryLackingOneFunctionIsNeverCalled) {
    struct Variant {
        const char* missing;
        const char* path;
    };
    const Variant variants[] = {{"OpenDll", FAKE_WITHOUT_OpenDll},
                                {"SearchUsbDev", FAKE_WITHOUT_SearchUsbDev},
                                {"GetUsbDev", FAKE_WITHOUT_GetUsbDev},
                                {"CloseDll", FAKE_WITHOUT_CloseDll}};
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.missing);
        FakeControl fake(v.path);
        fake.Add({{kRadio, 7}});
        cmcUsbComSrch search(v.path);
        EXPECT_FALSE(search.IsReady());
        EXPECT_EQ(search.FindRadioPort(), -1);
        EXPECT_TRUE(search.Found().empty());
        for (const char* function : {"OpenDll", "SearchUsbDev", "GetUsbDev", "CloseDll"})
            EXPECT_EQ(fake.calls(function), 0) << function;
    }
}

}  // namespace
