/*
 * Gives each radio test its own temporary ports folder, a base configuration with images in all
 * areas, and helpers to start the radio and open its port. StartRadio has to come before Connect,
 * which asks the running radio for its port number. Poll returns the echo followed by up to 36
 * answer bytes.
 */
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "sim/VirtualRadio.h"
#include "tests/sim/RadioWire.h"
#include "tests/sim/SimTestSupport.h"

namespace simtest {

constexpr int kPort = 7;

class RadioFixture : public ::testing::Test {
  protected:
    sim::RadioConfig BaseConfig() const {
        sim::RadioConfig config;
        config.portsFolder = folder.path;
        config.port = kPort;
        config.flash = sim::AllAreas(sim::FlashPreset::kImages);
        config.restartDelayMs = 50;
        config.restartDownMs = 100;
        return config;
    }
    void StartRadio(const sim::RadioConfig& config) {
        radio = std::make_unique<sim::VirtualRadio>(config);
        ASSERT_TRUE(radio->Start()) << radio->LastError();
    }
    std::string PortPath(int port) const { return folder.path + "/COM" + std::to_string(port); }
    std::unique_ptr<SlaveLine> Connect() {
        auto line = std::make_unique<SlaveLine>(PortPath(radio->Port()));
        EXPECT_TRUE(line->IsOpen());
        return line;
    }
    std::string ReadName(int port) const {
        std::ifstream in(PortPath(port) + ".name");
        std::string first;
        std::getline(in, first);
        return first;
    }
    Bytes Poll(SlaveLine& line) { return line.Exchange({0x05}, 36); }

    // Declared before the radio so that it is destroyed after it; the radio's folder thus outlives
    // the radio.
    TempFolder folder;
    std::unique_ptr<sim::VirtualRadio> radio;
};

}  // namespace simtest
