#pragma once
// The computer around a umockdev device tree, as the doctor asks about it:
// the radio's port set up the way the package's udev rule sets it, seen by a
// pretend user alice (1000) at the seat. umockdev gives the devices, their
// attributes and properties through the real libudev; what it cannot give
// (udev's database of tags, a device node with an owner and an access list)
// and the processes are pretended here. Tests break one thing at a time.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/AccessList.h"
#include "platform/SetupDoctor.h"
#include "tests/sequence/TempFolder.h"

class DoctorTree {
  public:
    static constexpr uid_t kAlice = 1000;
    static constexpr gid_t kAliceGroup = 1000;
    static constexpr gid_t kDialout = 20;
    static constexpr const char* kPort = "/dev/ttyUSB0";

    DoctorTree() {
        std::filesystem::create_directories(Rules());
        InstallRule();
        node.status.st_mode = S_IFCHR | 0660;
        node.status.st_uid = 0;
        node.status.st_gid = kDialout;
        GiveAliceTheAccessList();
        marks = {true, true};
        scope.uid = kAlice;
        scope.groups = {kAliceGroup};
        scope.loginGroups = {kAliceGroup};
        scope.login = platform::SeatLogin::kAtSeat;
        scope.sight = platform::ProcessSight::kAll;
        scope.checkFolders = false;
        scope.ruleFolders = {folder.path + "/nowhere", Rules()};
    }

    // The scope with the pretended answers; the tree's own come from libudev.
    platform::DoctorScope Scope() const {
        platform::DoctorScope s = scope;
        s.nodeFacts = [this](const std::string& path) -> std::optional<platform::NodeFacts> {
            if (path != kPort || !nodePresent) return std::nullopt;
            return node;
        };
        s.udevMarks = [this](const std::string&) { return marks; };
        s.holders = [this](const std::string& path) {
            const auto it = holders.find(path);
            platform::HolderSearch search;
            if (it != holders.end()) search.holders.push_back(it->second);
            search.someHidden = othersHidden;
            return search;
        };
        s.processesNamed = [this](const std::string& name) {
            std::vector<platform::FileHolder> named;
            for (const auto& [pid, process] : running)
                if (process == name) named.push_back({pid, process});
            return named;
        };
        return s;
    }

    std::string Rules() const { return folder.path + "/rules.d"; }
    void InstallRule() { std::ofstream(Rules() + "/70-zq5310.rules") << "# the rule\n"; }
    void RemoveRule() { std::filesystem::remove(Rules() + "/70-zq5310.rules"); }

    void GiveAliceTheAccessList() {
        using E = platform::AccessEntry;
        node.list.entries = {{E::kOwner, 6, 0},
                             {E::kUser, 6, kAlice},
                             {E::kOwningGroup, 6, 0},
                             {E::kMask, 6, 0},
                             {E::kOther, 0, 0}};
    }
    void DropAccessList() { node.list.entries.clear(); }

    platform::DoctorScope scope;
    platform::NodeFacts node;
    bool nodePresent = true;
    platform::UdevMarks marks;
    std::map<std::string, platform::FileHolder> holders;  // by the path held
    std::map<int, std::string> running;                   // processes by pid
    bool othersHidden = false;
    TempFolder folder;
};
