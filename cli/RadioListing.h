#pragma once
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "flow/FlowDoors.h"

namespace cli {

// A connected radio as --list shows it.
struct ListedRadio {
    int port = 0;
    std::string identity;  // its device text
    std::string path;      // the device the updater opens for its port
};

// What the search finds: the radios, each with the path of its port, and the
// devices left out.
struct RadioListing {
    std::vector<ListedRadio> radios;
    std::vector<text::LeftOutDevice> leftOut;
};

RadioListing ListRadios(PortFinderDoor& search, const std::function<std::string(int)>& pathOfPort);

// One radio a line, "COM129  00000001  /dev/ttyACM0", its serial made
// visible; then each device left out, wrapped to `width` (0: not wrapped).
// A line that says so when there is no radio.
std::string RadioListText(const RadioListing& listing, int width);

// One "radio_listed" event a line, stamped by `now`.
void PrintRadioListJson(const RadioListing& listing, std::ostream& out,
                        const std::function<std::string()>& now);

// --list: 0 when a radio is connected, the no-radio exit code when none is.
int RunList(std::ostream& out, bool json, int width);

}  // namespace cli
