// The radio on a serial device the system made (as a USB gadget's tty): a
// pty slave stands for the device, its master for the far end of the cable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "tests/sim/RadioFixture.h"

namespace {

using simtest::SlaveLine;

class DeviceRadio : public simtest::RadioFixture {
  protected:
    void SetUp() override {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(master, 0);
        char name[128];
        // Each call returns 0 on success, so the combined value is 0 only if all three worked.
        ASSERT_EQ(::grantpt(master) | ::unlockpt(master) | ::ptsname_r(master, name, sizeof name),
                  0);
        device = name;
        farEnd = std::make_unique<SlaveLine>(SlaveLine::Adopt{}, master);
    }
    sim::RadioConfig DeviceConfig() {
        sim::RadioConfig config = BaseConfig();
        config.portsFolder.clear();
        config.devicePath = device;
        config.paced = true;
        // The redirection stands before the arguments, so the word put after this text, down or
        // up, is what echo writes, one line a call.
        config.restartCommand = "echo >>" + folder.path + "/hook";
        return config;
    }
    std::string HookCalls() const {
        std::ifstream in(folder.path + "/hook");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string device;
    // Holds the master side, which must stay open while the radio uses the slave: closing it hangs
    // up the device.
    std::unique_ptr<SlaveLine> farEnd;
};

TEST_F(DeviceRadio, AnswersOnTheDeviceAndLeavesTheBusThroughItsHookAtARestart) {
    StartRadio(DeviceConfig());
    EXPECT_EQ(radio->SlavePath(), device);
    EXPECT_FALSE(std::filesystem::exists(PortPath(simtest::kPort)));  // the system names it
    EXPECT_EQ(Poll(*farEnd).size(), 37u);

    auto scr = simtest::OpenArea(*farEnd, 1);
    EXPECT_TRUE(simtest::SendFrame(*farEnd, scr, simtest::PlainEndFrame(), 0).empty());
    // Both conditions are needed: the restart is counted while the radio may still be away, as the
    // failing hook below shows, so the count alone could let the next poll come too early.
    ASSERT_TRUE(
        simtest::WaitUntil([&] { return radio->Report().restarts == 1 && radio->IsOnline(); }));
    EXPECT_EQ(HookCalls(), "down\nup\n");
    EXPECT_EQ(Poll(*farEnd).size(), 37u);  // the same device, served again
}

TEST_F(DeviceRadio, AFailingHookKeepsTheRadioAwayAndItTriesAgain) {
    sim::RadioConfig config = DeviceConfig();
    // Succeeds for down, but for up only once the file plugged exists. The closing # turns
    // whatever is put after the command into a shell comment, so that test -e gets no extra
    // argument.
    config.restartCommand = "test \"$1\" = down || test -e " + folder.path + "/plugged #";
    StartRadio(config);
    auto scr = simtest::OpenArea(*farEnd, 4);
    EXPECT_TRUE(simtest::SendFrame(*farEnd, scr, simtest::PlainEndFrame(), 0).empty());
    ASSERT_TRUE(simtest::WaitUntil([&] { return radio->Report().restarts == 1; }));
    EXPECT_FALSE(radio->IsOnline());
    // Creating the file is all the test does: the radio has to call the hook again by itself to
    // come back.
    std::ofstream(folder.path + "/plugged") << "\n";
    ASSERT_TRUE(simtest::WaitUntil([&] { return radio->IsOnline(); }));
    EXPECT_EQ(Poll(*farEnd).size(), 37u);
}

}  // namespace
