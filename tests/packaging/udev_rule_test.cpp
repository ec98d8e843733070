// The radio's udev rule: its syntax, and what it does to a device's
// properties. udev itself cannot run in a container, so a small reader plays
// the rule; `udevadm verify` checks it too where the installed udev has it.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <fstream>
#include <sstream>
#include <string>

#include "UdevRules.h"
#include "tests/support/ChildEnvironment.h"

namespace {

using udevcheck::Event;
using udevcheck::SysDevice;

std::string RuleText() {
    std::ifstream in(ZQ_UDEV_RULE);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A USB serial tty as sysfs shows it: the tty, the usb-serial port, the USB
// interface, the USB device; an ACM tty hangs straight off its interface.
Event SerialTty(const std::string& product, const std::string& interface, bool acm = false,
                const std::string& action = "add") {
    Event event;
    event.action = action;
    event.chain.push_back({"tty", acm ? "ttyACM0" : "ttyUSB0", {}});
    if (!acm) event.chain.push_back({"usb-serial", "ttyUSB0", {{"port_number", "0"}}});
    event.chain.push_back({"usb", "1-1:1." + interface, {{"bInterfaceNumber", interface}}});
    event.chain.push_back(
        {"usb", "1-1", {{"product", product}, {"serial", "00000001"}, {"idVendor", "0c26"}}});
    return event;
}

TEST(UdevRule, ParsesCleanly) {
    const udevcheck::ParsedRules parsed = udevcheck::ParseRules(RuleText());
    EXPECT_TRUE(parsed.errors.empty()) << parsed.errors.front();
    EXPECT_FALSE(parsed.rules.empty());
}

TEST(UdevRule, ReaderRefusesBrokenRules) {
    const char* broken[] = {
        "SUBSYSTEM==\"tty\" TAG+=\"uaccess\"",         // no comma
        "SUBSYTEM==\"tty\", TAG+=\"uaccess\"",         // misspelt key
        "ATTRS{product}==ZQ-5310*, TAG+=\"uaccess\"",  // unquoted
        "ATTRS{product}=\"ZQ-5310*\"",                 // assigning a match-only key
        "ATTRS==\"ZQ-5310*\"",                         // no attribute
        "ENV{ID_MM_DEVICE_IGNORE}=\"1",                // unterminated
        "SUBSYSTEM!=\"tty\", GOTO=\"nowhere\"",        // no such label
    };
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(udevcheck::ParseRules(text).errors.empty());
    }
}

TEST(UdevRule, OwnsAndHidesTheRadiosPortsOnly) {
    struct Case {
        const char* name;
        Event event;
        bool radio;
    };
    const Case cases[] = {
        {"first interface", SerialTty("ZQ-5310", "00"), true},
        {"second interface", SerialTty("ZQ-5310", "01"), true},
        {"longer product text", SerialTty("ZQ-5310 Transceiver", "00"), true},
        {"ACM port", SerialTty("ZQ-5310", "00", true), true},
        {"lower-case model", SerialTty("zq-5310", "00"), false},
        {"shorter model", SerialTty("ZQ-531", "00"), false},
        {"another adapter", SerialTty("FT232R USB UART", "00"), false},
        {"removal", SerialTty("ZQ-5310", "00", false, "remove"), false},
    };
    const udevcheck::ParsedRules parsed = udevcheck::ParseRules(RuleText());
    ASSERT_TRUE(parsed.errors.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Event event = c.event;
        udevcheck::Apply(parsed.rules, event);
        EXPECT_EQ(event.tags.count("uaccess"), c.radio ? 1u : 0u);
        EXPECT_EQ(event.env.count("ID_MM_DEVICE_IGNORE") ? event.env["ID_MM_DEVICE_IGNORE"] : "",
                  c.radio ? "1" : "");
    }

    // The USB device itself is no port: it is left as it is.
    Event device = SerialTty("ZQ-5310", "00");
    device.chain.erase(device.chain.begin(), device.chain.end() - 1);
    udevcheck::Apply(parsed.rules, device);
    EXPECT_TRUE(device.tags.empty());
    EXPECT_TRUE(device.env.empty());
}

// The radio's usb-serial port, as its driver shows it: with a latency timer
// (ftdi_sio) or without (most other drivers, and ACM has no such port).
Event UsbSerialPort(const std::string& product, bool timer) {
    Event event = SerialTty(product, "00");
    event.chain.erase(event.chain.begin());
    if (timer) event.chain.front().attributes["latency_timer"] = "16";
    return event;
}

TEST(UdevRule, SetsTheRadiosAdapterLatencyTimerToOneMs) {
    const udevcheck::ParsedRules parsed = udevcheck::ParseRules(RuleText());
    ASSERT_TRUE(parsed.errors.empty());
    struct Case {
        const char* name;
        Event event;
        const char* timer;  // "" for none
    };
    const Case cases[] = {
        {"the radio's adapter", UsbSerialPort("ZQ-5310", true), "1"},
        {"another adapter", UsbSerialPort("FT232R USB UART", true), "16"},
        {"an adapter without a timer", UsbSerialPort("ZQ-5310", false), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Event event = c.event;
        udevcheck::Apply(parsed.rules, event);
        const auto& attributes = event.chain.front().attributes;
        EXPECT_EQ(attributes.count("latency_timer") ? attributes.at("latency_timer") : "", c.timer);
        EXPECT_TRUE(event.tags.empty()) << "the usb-serial port is not the tty";
    }
    // The tty itself keeps no timer.
    Event tty = SerialTty("ZQ-5310", "00");
    udevcheck::Apply(parsed.rules, tty);
    EXPECT_EQ(tty.chain.front().attributes.count("latency_timer"), 0u);
}

struct UdevadmRun {
    int code = -1;  // also when it could not run to its end
    std::string output;
};

UdevadmRun Udevadm(const QStringList& arguments) {
    QProcess udevadm;
    udevadm.setProcessEnvironment(zqtest::ChildEnvironment().ForQProcess());
    udevadm.setProcessChannelMode(QProcess::MergedChannels);
    udevadm.start("udevadm", arguments);
    UdevadmRun run;
    if (!udevadm.waitForFinished(-1)) return run;
    run.output = udevadm.readAll().toStdString();
    if (udevadm.exitStatus() == QProcess::NormalExit) run.code = udevadm.exitCode();
    return run;
}

// Debian 12's udev has no `verify`; a newer one checks the rule as it will read it.
TEST(UdevRule, UdevadmVerifyAcceptsIt) {
    if (Udevadm({"verify", "--help"}).code != 0)
        GTEST_SKIP() << "this udevadm has no verify command";
    const UdevadmRun verified = Udevadm({"verify", ZQ_UDEV_RULE});
    EXPECT_EQ(verified.code, 0) << verified.output;
}

}  // namespace
