/*
 * Plays out faults around the record of unfinished areas and checks how the next runs cope. Except
 * for the FIFO row, the rows share one path: a radio refuses a frame, RunFailing() judges the
 * failed run, SetFaults({}) lifts the refusal, and later runs must end with the expected exit
 * code. Between the failure and the retry each row changes something else, such as the port, the
 * record's text, the environment or the user. End() comes after the last retry.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "bench/trust/ElevationUsers.h"
#include "bench/trust/Rows.h"
#include "bench/trust/VersionTrap.h"
#include "cli/ExitCodes.h"

namespace trust {
namespace {

constexpr int kFirstTrapFrame = 70;
constexpr int kLastFrameArea1 = 1000;
constexpr int kLastFrameArea3 = 330;

// The radio answers one frame of `area` with a refusal. From frame 70 on (68
// measured for area 1, 66 for area 3) the area's new version text is already
// in the flash, so only the record can tell that the area is half-written.
sim::RadioFaults RefusingFrame(int area, int frame) {
    sim::RadioFaults faults;
    faults.badAnswerArea = area;
    faults.badAnswerFrame = frame;
    return faults;
}

// Runs the first, failing run of a row and judges it.
void RunFailing(Row& row, const Launch& launch, char name, int area, int frame,
                const std::string& label) {
    CliProcess run(launch);
    run.Wait(kRunLimit);
    // The flash is looked at while it still holds what the failed run left. Without the new
    // version text in it, the half-written case this row is about did not arise.
    const bool trapSet = ShowsTheImagesVersion(row.shelf.Radio(name), area);
    row.Judge(run, launch, cli::kExitUpdateFailed, {name}, {},
              label + " (refused frame " + std::to_string(frame) + ")");
    if (!trapSet) row.NotSetUp("the first run stopped before the area's new version text");
}

void WriteFile(const std::string& path, const std::string& text) {
    // Missing folders are made and an old file is truncated, so the new text is in place whether
    // or not the first run left a record.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::trunc) << text;
    ::chmod(path.c_str(), 0600);
}

}  // namespace

// A successful run on radio B must not wipe out what is known about radio A. Hence the --check on
// A after it, which must still end with kExitWouldWrite before --yes repairs the area.
void PortRunOnAnotherRadioRow(Campaign& campaign) {
    Row row(campaign, "port");
    sim::RadioConfig failing = Needing({3});
    // Drawn from the campaign's generator with both ends included, so 70 to 330 here. RunFailing()
    // puts the number into the label, which tells which frame a run was refused.
    const int frame = campaign.Uniform(kFirstTrapFrame, kLastFrameArea3);
    failing.faults = RefusingFrame(3, frame);
    if (!row.Ready() || !row.shelf.Add('A', failing) || !row.shelf.Add('B', Needing({3})))
        return row.NotSetUp();
    const std::string a = PortArg(row, 'A');
    const std::string b = PortArg(row, 'B');
    RunFailing(row, row.Command({"--yes", "--port", a}), 'A', 3, frame, "--yes --port " + a);
    row.Run(row.Command({"--yes", "--port", b}), 0, {'B'});
    row.shelf.Radio('A').SetFaults({});
    row.Run(row.Command({"--check", "--port", a}), cli::kExitWouldWrite, {'A'});
    row.Run(row.Command({"--yes", "--port", a}), 0, {'A'});
    row.End();
}

// Damages the record after area 1 of radio A was left half-written, with one of two texts chosen
// by `newerFormat`. A run without A comes next and must succeed for B; the last run, with A back,
// must then succeed for both although the original entry for A is gone.
void UnreadableRecordRow(Campaign& campaign, bool newerFormat) {
    Row row(campaign, newerFormat ? "newer-record" : "garbage-rec");
    sim::RadioConfig failing = Needing({1});
    const int frame = campaign.Uniform(kFirstTrapFrame, kLastFrameArea1);
    failing.faults = RefusingFrame(1, frame);
    if (!row.Ready() || !row.shelf.Add('A', failing) || !row.shelf.Add('B', Needing({3})))
        return row.NotSetUp();
    // One place for the record (no XDG_STATE_HOME), so that one damage loses it.
    RunFailing(row, row.Command({"--yes", "--port", PortArg(row, 'A')}, false), 'A', 1, frame,
               "--yes --port " + PortArg(row, 'A'));
    // With XDG_STATE_HOME unset, the standard default is .local/state under HOME, and this path
    // has to match it for the damage to hit the real record.
    const std::string record = row.home + "/.local/state/zq5310-update/unfinished-areas";
    WriteFile(record, newerFormat ? "zq5310-update unfinished areas 3\n1 * since 2031\n"
                                  : "\x7f\x45\x4c\x46 not a record\n");
    row.shelf.Radio('A').SetFaults({});
    // Only the port link is renamed, so --all does not find A while its half-written flash stays
    // as it is.
    if (!row.shelf.Hide('A')) return row.NotSetUp("radio A cannot be switched off");
    row.Run(row.Command({"--all", "--yes"}, false), 0, {'B'}, "--all --yes (A off)");
    if (!row.shelf.Show('A')) return row.NotSetUp("radio A cannot be switched on");
    row.Run(row.Command({"--all", "--yes"}, false), 0, {'A', 'B'});
    row.End();
}

// The failing run has XDG_STATE_HOME set and the later ones do not, so a record kept in that
// folder alone would go unseen. The --check must still find work to do.
void NoStateHomeRow(Campaign& campaign) {
    Row row(campaign, "state-home");
    sim::RadioConfig failing = Needing({3});
    const int frame = campaign.Uniform(kFirstTrapFrame, kLastFrameArea3);
    failing.faults = RefusingFrame(3, frame);
    if (!row.Ready() || !row.shelf.Add('A', failing)) return row.NotSetUp();
    RunFailing(row, row.Command({"--yes"}), 'A', 3, frame, "--yes (XDG_STATE_HOME set)");
    row.shelf.Radio('A').SetFaults({});
    row.Run(row.Command({"--check"}, false), cli::kExitWouldWrite, {'A'},
            "--check (from the menu)");
    row.Run(row.Command({"--yes"}, false), 0, {'A'}, "--yes (from the menu)");
    row.End();
}

// A user's run fails, then root retries with SUDO_UID or PKEXEC_UID naming that user, one of the
// two picked at random. The retry has root's HOME, so the user's home has to be looked up from uid
// 4242 in the database that ElevationUsers writes.
void ElevatedRetryRow(Campaign& campaign) {
    const char* const variable = campaign.Uniform(0, 1) == 0 ? "SUDO_UID" : "PKEXEC_UID";
    Row row(campaign, variable[0] == 'S' ? "sudo" : "pkexec");
    if (::geteuid() != 0) {
        campaign.tally.Skip(row.name, "needs root, to be the user and then the elevated retry");
        return;
    }
    const std::string library = NssWrapperLibrary();
    if (library.empty()) {
        campaign.tally.Skip(row.name,
                            "libnss_wrapper.so is not installed (Debian: libnss-wrapper)");
        return;
    }
    sim::RadioConfig failing = Needing({3});
    const int frame = campaign.Uniform(kFirstTrapFrame, kLastFrameArea3);
    failing.faults = RefusingFrame(3, frame);
    if (!row.Ready() || !row.shelf.Add('A', failing)) return row.NotSetUp();
    const std::string userHome = row.sandbox.Folder("user-home");
    const std::string userRuntime = row.sandbox.Folder("user-runtime");
    const ElevationUsers users(row.sandbox.Folder("nss"), row.home, userHome);
    // Root made these folders with mode 0700, so the user cannot enter them until they change
    // owner.
    if (!users.Ready() || !row.sandbox.GiveTo(userHome, kUserUid, kUserUid) ||
        !row.sandbox.GiveTo(userRuntime, kUserUid, kUserUid)) {
        return row.NotSetUp("the user's home and user database cannot be made");
    }
    // The sandbox root and the ports folder are 0700 too; without this and the next step the
    // user's run could not reach the radio.
    row.sandbox.LetOtherUsersThrough(row.ports);
    row.shelf.OpenToOtherUsers('A');

    Launch asUser = row.Command({"--yes"}, false);
    // This replaces the whole list from Command(), since home and runtime folder must be the
    // user's. AddTo() has to follow it, or its entries would be lost.
    asUser.env = {{"ZQ5310_PORTS", row.ports},
                  {"XDG_RUNTIME_DIR", userRuntime},
                  {"HOME", userHome},
                  {"NO_COLOR", "1"}};
    users.AddTo(asUser, library);
    asUser.uid = kUserUid;
    asUser.gid = kUserUid;
    RunFailing(row, asUser, 'A', 3, frame, "--yes (as the user)");

    row.shelf.Radio('A').SetFaults({});
    // As sudo leaves it: root, root's home, the caller's number.
    Launch check = row.Command({"--check"}, false);
    // The launch keeps uid -1 and so runs as root; the variable alone names the caller.
    // BaseEnvironment() drops both variables, so an inherited one cannot interfere.
    check.env.emplace_back(variable, std::to_string(kUserUid));
    users.AddTo(check, library);
    row.Run(check, cli::kExitWouldWrite, {'A'}, std::string("--check (root, ") + variable + ")");
    Launch retry = check;
    retry.args = {"--yes"};
    // Row::Run() would judge at once, but the record's owner must be read after the run ends and
    // before Judge() takes the findings.
    CliProcess run(retry);
    run.Wait(kRunLimit);
    std::vector<std::string> broken;
    struct stat info {};
    const std::string record = userHome + "/.local/state/zq5310-update/unfinished-areas";
    // A record that is gone passes. One that is still there must belong to uid 4242, because a
    // private file owned by root would be closed to the user's later runs.
    if (::stat(record.c_str(), &info) == 0 && info.st_uid != kUserUid)
        broken.push_back("the user's record now belongs to uid " + std::to_string(info.st_uid));
    row.Judge(run, retry, 0, {'A'}, broken, std::string("--yes (root, ") + variable + ")");
    row.End();
}

// Opening a FIFO can wait forever for its other end, so one is put in the lock file's place. The
// program must give up with kExitRecordNotSaved and leave the radio's areas alone, then succeed
// once the FIFO is removed.
void FifoAsLockRow(Campaign& campaign) {
    Row row(campaign, "fifo-lock");
    if (!row.Ready() || !row.shelf.Add('A', Needing({3}))) return row.NotSetUp();
    const std::string folder = row.state + "/zq5310-update";
    const std::string lock = folder + "/.unfinished-areas.lock";
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    if (::mkfifo(lock.c_str(), 0600) != 0) return row.NotSetUp("no FIFO can be made");
    const Launch launch = row.Command({"--yes"});
    CliProcess run(launch);
    run.Wait(kRunLimit);
    std::vector<std::string> broken;
    // Wait() steps in only after 240 s, so a shorter delay needs a bound of its own.
    if (run.Seconds() > 5.0) broken.push_back("ended only after 5 s");
    if (!row.shelf.Radio('A').Report().areasSelected.empty())
        broken.push_back("an area was selected");
    row.Judge(run, launch, cli::kExitRecordNotSaved, {'A'}, broken, "--yes (FIFO as the lock)");
    std::filesystem::remove(lock);
    row.Run(row.Command({"--yes"}), 0, {'A'}, "--yes (lock fixed)");
    row.End();
}

}  // namespace trust
