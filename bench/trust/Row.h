#pragma once
// What every row of the campaign shares: the seeded random numbers and the
// tally across rows, and for one row its sandbox, its radios and the
// environment the program starts with.
#include <random>
#include <string>
#include <vector>

#include "bench/trust/CliProcess.h"
#include "bench/trust/Sandbox.h"
#include "bench/trust/Shelf.h"
#include "bench/trust/Tally.h"

namespace trust {

struct Campaign {
    std::string program;
    std::mt19937_64 random;
    Tally tally;
    int round = 1;

    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
};

class Row {
  public:
    Row(Campaign& campaign, const std::string& name);

    bool Ready() const;
    // The program with `args`, output read, in the row's folders; without
    // `stateHome` the session sets no XDG_STATE_HOME, as a window from the menu.
    Launch Command(std::vector<std::string> args, bool stateHome = true) const;
    // Runs `launch` to its end and judges it.
    int Run(const Launch& launch, int wantCode, std::vector<char> targets,
            const std::string& label = "");
    void Judge(CliProcess& run, const Launch& launch, int wantCode, std::vector<char> targets,
               std::vector<std::string> broken, const std::string& label = "");
    // After the last retry: counts the radios left unrepaired.
    void End();
    // The row's folders or radios could not be made: it ends here.
    void NotSetUp(const std::string& why = "its folders or radios cannot be made");

    Campaign& campaign;
    const std::string name;
    Sandbox sandbox;
    const std::string ports;
    const std::string runtime;
    const std::string home;
    const std::string state;
    Shelf shelf;
};

// The limit past which a run counts as hung: far above any whole update here.
constexpr std::chrono::milliseconds kRunLimit{240000};

// A radio whose `areas` hold nothing yet (erased), the others the images.
sim::RadioConfig Needing(std::vector<int> areas);
std::string PortArg(const Row& row, char name);

}  // namespace trust
