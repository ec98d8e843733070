#pragma once
// The radios of a row, named A, B, ... on ports 4, 5, ... of one ports folder,
// each with a serial number of its own in its device text.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/VirtualRadio.h"

namespace trust {

class Shelf {
  public:
    explicit Shelf(std::string portsFolder) : folder(std::move(portsFolder)) {}

    // Starts radio `name` ('A' first); nullptr, with the reason printed, when it cannot.
    sim::VirtualRadio* Add(char name, sim::RadioConfig config);
    sim::VirtualRadio& Radio(char name) const;
    int Port(char name) const;
    std::vector<char> Names() const;

    // The first area that differs from the images; 0 when the radio is whole.
    static int FirstDifferingArea(const sim::VirtualRadio& radio);
    // "A whole, B area 3 differs" as a run line ends.
    std::string State() const;

    // As if the radio were switched off: the search no longer lists its port.
    bool Hide(char name) const;
    bool Show(char name) const;
    // Another user of the machine may open the radio's line and read its name.
    void OpenToOtherUsers(char name) const;

  private:
    std::string PortLink(char name) const;

    std::string folder;
    std::vector<std::pair<char, std::unique_ptr<sim::VirtualRadio>>> radios;
};

}  // namespace trust
