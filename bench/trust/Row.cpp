/*
 * Gives the campaign's rows their folders, launches and judgement. Command() points a launch at
 * the row's folders, Run() starts it and waits for its end, and Judge() passes the outcome to the
 * shared tally along with the shelf of radios.
 */
#include "bench/trust/Row.h"

namespace trust {

// Members are built in the order the class declares them, and that order matters: the sandbox
// before its folders, `ports` before the shelf that takes it. A folder that cannot be made is "",
// which Ready() catches.
Row::Row(Campaign& c, const std::string& rowName)
    : campaign(c),
      name(rowName),
      ports(sandbox.Folder("ports")),
      runtime(sandbox.Folder("runtime")),
      home(sandbox.Folder("home")),
      state(sandbox.Folder("state")),
      shelf(ports) {}

bool Row::Ready() const {
    return sandbox.Ready() && !ports.empty() && !runtime.empty() && !home.empty() && !state.empty();
}

Launch Row::Command(std::vector<std::string> args, bool stateHome) const {
    Launch launch;
    launch.program = campaign.program;
    launch.args = std::move(args);
    launch.env = {
        {"ZQ5310_PORTS", ports}, {"XDG_RUNTIME_DIR", runtime}, {"HOME", home}, {"NO_COLOR", "1"}};
    if (stateHome) launch.env.emplace_back("XDG_STATE_HOME", state);
    return launch;
}

int Row::Run(const Launch& launch, int wantCode, std::vector<char> targets,
             const std::string& label) {
    CliProcess run(launch);
    run.Wait(kRunLimit);
    Judge(run, launch, wantCode, std::move(targets), {}, label);
    return run.Code();
}

void Row::Judge(CliProcess& run, const Launch& launch, int wantCode, std::vector<char> targets,
                std::vector<std::string> broken, const std::string& label) {
    std::string command = label;
    // Without a label the arguments are joined by spaces, as in "--port 4 --yes".
    if (command.empty())
        for (const std::string& arg : launch.args) command += (command.empty() ? "" : " ") + arg;
    campaign.tally.Judge(run, {name, command, wantCode, std::move(targets), std::move(broken)},
                         shelf);
}

void Row::End() {
    campaign.tally.EndRow(name, shelf);
}

void Row::NotSetUp(const std::string& why) {
    campaign.tally.NotSetUp(name, why);
}

sim::RadioConfig Needing(std::vector<int> areas) {
    sim::RadioConfig config;
    config.flash = sim::AllAreas(sim::FlashPreset::kImages);
    // Areas count from 1 and the flash list from 0, so Needing({3}) blanks flash[2].
    for (int area : areas) config.flash[area - 1] = sim::FlashPreset::kBlank;
    return config;
}

std::string PortArg(const Row& row, char name) {
    return std::to_string(row.shelf.Port(name));
}

}  // namespace trust
