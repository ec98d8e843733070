#include "cli/RadioListing.h"

#include <algorithm>
#include <cstdio>

#include "cli/ExitCodes.h"
#include "cli/JsonEventWriter.h"
#include "cli/JsonText.h"
#include "cli/RadioRun.h"
#include "cli/TextWrap.h"
#include "link/cmcUsbComSrch.h"
#include "platform/ComPortPath.h"
#include "text/DeviceTextCheck.h"
#include "text/VisibleText.h"

namespace cli {
namespace {

constexpr const char* kNoRadio = "No radio is connected.";

std::string PortText(int port) {
    return "COM" + std::to_string(port);
}

}  // namespace

RadioListing ListRadios(PortFinderDoor& search, const std::function<std::string(int)>& pathOfPort) {
    RadioListing listing;
    for (const FoundRadio& radio : search.ListRadios())
        listing.radios.push_back({radio.port, radio.identity, pathOfPort(radio.port)});
    std::stable_sort(listing.radios.begin(), listing.radios.end(),
                     [](const ListedRadio& a, const ListedRadio& b) { return a.port < b.port; });
    listing.leftOut = search.LeftOut();
    return listing;
}

std::string RadioListText(const RadioListing& listing, int width) {
    std::string text;
    if (listing.radios.empty()) text = WrapText(kNoRadio, width);
    size_t portColumn = 0, serialColumn = 0;
    for (const ListedRadio& radio : listing.radios) {
        portColumn = std::max(portColumn, PortText(radio.port).size());
        serialColumn = std::max(serialColumn, ShownSerial(radio.identity).size());
    }
    for (const ListedRadio& radio : listing.radios) {
        std::string port = PortText(radio.port);
        std::string serial = ShownSerial(radio.identity);
        port.resize(portColumn, ' ');
        serial.resize(serialColumn, ' ');
        const std::string line = port + "  " + serial + "  " + text::VisibleText(radio.path);
        // A path too long for the line goes below, not across the columns.
        text += width <= 0 || static_cast<int>(line.size()) <= width
                    ? line + '\n'
                    : port + "  " + ShownSerial(radio.identity) + '\n' +
                          WrapText("  " + text::VisibleText(radio.path), width);
    }
    for (const text::LeftOutDevice& device : listing.leftOut)
        text += WrapText(text::LeftOutSentence(device), width);
    return text;
}

void PrintRadioListJson(const RadioListing& listing, std::ostream& out,
                        const std::function<std::string()>& now) {
    for (const ListedRadio& radio : listing.radios) {
        JsonObject tag;
        tag.Text("device", radio.identity)
            .Text("serial", SerialOfIdentity(radio.identity))
            .Number("port", radio.port);
        JsonObject line;
        line.Text("event", "radio_listed")
            .Text("time", now())
            .Raw("radio", tag.Done())
            .Text("path", radio.path);
        out << line.Done() << '\n';
    }
    out << std::flush;
}

int RunList(std::ostream& out, bool json, int width) {
    SearchBehindDoor<cmcUsbComSrch> search;
    const RadioListing listing = ListRadios(search, platform::ComPortPath);
    if (json && listing.radios.empty())
        JsonEventWriter(out).Failed(nullptr, {std::nullopt, kExitNoRadio, kNoRadio, ""});
    else if (json)
        PrintRadioListJson(listing, out, UtcTimeText);
    else
        out << RadioListText(listing, width) << std::flush;
    return listing.radios.empty() ? kExitNoRadio : kExitDone;
}

}  // namespace cli
