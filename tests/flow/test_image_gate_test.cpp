// Which radios a build with synthetic images may write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "flow/TestImageGate.h"

namespace {

namespace fs = std::filesystem;

class TestImageGateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zq-gate-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ports = root / "ports";
        fs::create_directory(ports);
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        pty = ptsname(master);
        { std::ofstream file(root / "plain-file"); }
        fs::create_symlink(pty, ports / "COM1");
        fs::create_symlink("/dev/null", ports / "COM2");  // a device, not a pseudo-terminal
        fs::create_symlink(root / "plain-file", ports / "COM3");
        fs::create_symlink(pty, root / "COM4");  // a pseudo-terminal outside the folder
    }
    void TearDown() override {
        if (master >= 0) close(master);
        fs::remove_all(root);
    }

    fs::path root, ports;
    std::string pty;
    int master = -1;
};

TEST_F(TestImageGateTest, OnlyTheVirtualRadioTakesTestImagesUnasked) {
    struct GateCase {
        const char* name;
        std::string path;
        bool mayWrite;
    };
    const GateCase cases[] = {
        {"pseudo-terminal in the ports folder", (ports / "COM1").string(), true},
        {"folder given with a trailing part", (ports / "." / "COM1").string(), true},
        {"other device in the ports folder", (ports / "COM2").string(), false},
        {"plain file in the ports folder", (ports / "COM3").string(), false},
        {"pseudo-terminal outside the folder", (root / "COM4").string(), true},
        {"pseudo-terminal by its own path", pty, true},
        {"a USB serial device", "/dev/ttyUSB0", false},
        {"missing entry", (ports / "COM9").string(), false},
    };
    const TestImageGate synthetic(true, false);
    const TestImageGate allowed(true, true);
    const TestImageGate firmware(false, false);
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string why = synthetic.Refusal(c.path);
        EXPECT_EQ(why.empty(), c.mayWrite) << why;
        EXPECT_EQ(allowed.Refusal(c.path), "");
        EXPECT_EQ(firmware.Refusal(c.path), "");
    }
}

TEST_F(TestImageGateTest, TheRefusalSaysWhyAndHowToGoOn) {
    const std::string why = TestImageGate(true, false).Refusal("/dev/ttyUSB0");
    EXPECT_NE(why.find("Nothing was written"), std::string::npos) << why;
    EXPECT_NE(why.find("synthetic test images"), std::string::npos) << why;
    EXPECT_NE(why.find("/dev/ttyUSB0"), std::string::npos) << why;
    EXPECT_NE(why.find("--allow-test-images"), std::string::npos) << why;
}

}  // namespace
