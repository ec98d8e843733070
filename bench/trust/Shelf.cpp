/*
 * Owns a row's virtual radios and derives port, serial and link from a radio's letter. Add()
 * starts a radio and keeps it for later lookup by letter, while Hide() and Show() rename its port
 * link without stopping it.
 */
#include "bench/trust/Shelf.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

namespace trust {
namespace {

constexpr int kFirstPort = 4;

}  // namespace

sim::VirtualRadio* Shelf::Add(char name, sim::RadioConfig config) {
    config.portsFolder = folder;
    // Letters count from 'A': 'C' gets port 4 + 2 = 6 and serial 00000003.
    config.port = kFirstPort + (name - 'A');
    config.deviceText = sim::DeviceTextForSerial("0000000" + std::to_string(name - 'A' + 1));
    auto radio = std::make_unique<sim::VirtualRadio>(config);
    // A radio that does not start is not kept, and the caller gets null.
    if (!radio->Start()) {
        std::printf("radio %c cannot start: %s\n", name, radio->LastError().c_str());
        return nullptr;
    }
    radios.emplace_back(name, std::move(radio));
    return radios.back().second.get();
}

sim::VirtualRadio& Shelf::Radio(char name) const {
    for (const auto& [n, radio] : radios)
        if (n == name) return *radio;
    // An unknown letter falls back to the first radio, so one Add() must have succeeded before.
    return *radios.front().second;
}

int Shelf::Port(char name) const {
    return kFirstPort + (name - 'A');
}

std::vector<char> Shelf::Names() const {
    std::vector<char> names;
    for (const auto& entry : radios) names.push_back(entry.first);
    return names;
}

int Shelf::FirstDifferingArea(const sim::VirtualRadio& radio) {
    // Areas start at 1, which leaves 0 free to mean that none differs.
    for (int area = 1; area <= sim::kAreaCount; ++area)
        if (!radio.AreaEqualsImages(area)) return area;
    return 0;
}

std::string Shelf::State() const {
    std::string state;
    for (const auto& [name, radio] : radios) {
        if (!state.empty()) state += ", ";
        const int area = FirstDifferingArea(*radio);
        state += name;
        if (area == 0)
            state += " whole";
        else
            state += " area " + std::to_string(area) + " differs";
    }
    return state;
}

std::string Shelf::PortLink(char name) const {
    return folder + "/COM" + std::to_string(Port(name));
}

// A second Hide() in a row finds no link to rename and returns false.
bool Shelf::Hide(char name) const {
    std::error_code error;
    std::filesystem::rename(PortLink(name), PortLink(name) + ".off", error);
    return !error;
}

bool Shelf::Show(char name) const {
    std::error_code error;
    std::filesystem::rename(PortLink(name) + ".off", PortLink(name), error);
    return !error;
}

void Shelf::OpenToOtherUsers(char name) const {
    ::chmod(Radio(name).SlavePath().c_str(), 0666);
    ::chmod((PortLink(name) + ".name").c_str(), 0644);
}

}  // namespace trust
