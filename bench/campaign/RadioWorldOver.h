#pragma once
// The part of a campaign world that only passes on to its radio, for either
// kind of virtual radio: they answer the same questions.
#include <string>
#include <utility>

#include "bench/campaign/RadioWorld.h"

namespace campaign {

template <typename Radio>
class RadioWorldOver : public RadioWorld {
  public:
    explicit RadioWorldOver(const sim::RadioConfig& config) : radio(config) {}

    bool Start(std::string& why) override {
        if (radio.Start()) return true;
        why = "radio: " + radio.LastError();
        return false;
    }
    void SetEventSink(std::function<void(const std::string&)> sink) override {
        radio.SetEventSink(std::move(sink));
    }
    bool IsOnline() const override { return radio.IsOnline(); }
    int Port() const override { return radio.Port(); }
    std::string DeviceText() const override { return radio.DeviceText(); }
    bool AreaEqualsImages(int area) const override { return radio.AreaEqualsImages(area); }
    sim::RadioReport Report() const override { return radio.Report(); }
    void SetFaults(const sim::RadioFaults& faults) override { radio.SetFaults(faults); }

  protected:
    Radio radio;
};

}  // namespace campaign
