#pragma once
// Findings of the doctor as the front ends get them, made from their facts.
#include <string>

#include "platform/DoctorFinding.h"

namespace zqtest {

inline platform::FindingFacts AtPort(const std::string& node) {
    platform::FindingFacts facts;
    facts.node = node;
    return facts;
}

// brltty claims the radio's first interface: no serial port.
inline platform::DoctorFinding BrlttyClaims() {
    platform::FindingFacts facts;
    facts.usbName = "1-2";
    facts.product = "ZQ-5310";
    facts.serial = "00000001";
    facts.interface = "1-2:1.0";
    facts.process = platform::FileHolder{812, "brltty"};
    return platform::MakeFinding(platform::FindingKind::kClaimedByBrltty, facts, "1-2");
}

// A remote login, where the seat's rule gives no access to the port.
inline platform::DoctorFinding RemoteLogin(const std::string& node = "/dev/ttyUSB0") {
    platform::FindingFacts facts = AtPort(node);
    facts.owner = "root";
    facts.group = "dialout";
    facts.mode = "crw-rw----";
    facts.login = platform::SeatLogin::kRemote;
    return platform::MakeFinding(platform::FindingKind::kRemoteLogin, facts, node);
}

inline platform::DoctorFinding HeldByMinicom(const std::string& node = "/dev/ttyUSB0") {
    platform::FindingFacts facts = AtPort(node);
    facts.process = platform::FileHolder{4242, "minicom"};
    return platform::MakeFinding(platform::FindingKind::kHeldByProgram, facts, node);
}

inline platform::DoctorFinding SlowAdapter(const std::string& node = "/dev/ttyUSB0") {
    platform::FindingFacts facts = AtPort(node);
    facts.latencyMs = 16;
    return platform::MakeFinding(platform::FindingKind::kLatencyHigh, facts, node);
}

inline platform::DoctorFinding RadioPort(const std::string& product,
                                         const std::string& node = "/dev/ttyUSB0") {
    platform::FindingFacts facts = AtPort(node);
    facts.usbName = "1-2";
    facts.product = product;
    return platform::MakeFinding(platform::FindingKind::kRadioPort, facts, node);
}

}  // namespace zqtest
