#pragma once
// A computer as the doctor reads it, in a temporary folder: a radio on a USB
// serial adapter whose port is set up the way the package's udev rule sets it,
// seen by user alice (1000) at the seat. Tests break one thing at a time.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/AccessList.h"
#include "platform/SetupDoctor.h"
#include "tests/sequence/TempFolder.h"

class DoctorTree {
  public:
    static constexpr uid_t kAlice = 1000;
    static constexpr gid_t kDialout = 20;
    static constexpr int kSelf = 100;
    static constexpr const char* kDevice = "/sys/bus/usb/devices/1-2";
    static constexpr const char* kInterface = "/sys/bus/usb/devices/1-2/1-2:1.0";

    DoctorTree() {
        Write("/etc/passwd", "root:x:0:0::/root:/bin/sh\nalice:x:1000:1000::/home/alice:/bin/sh\n");
        Write("/etc/group", "root:x:0:\ndialout:x:20:\nalice:x:1000:\n");
        Write(std::string(kDevice) + "/product", "ZQ-5310\n");
        Write(std::string(kDevice) + "/serial", "00000001\n");
        Write(std::string(kDevice) + "/busnum", "1\n");
        Write(std::string(kDevice) + "/devnum", "4\n");
        Write(std::string(kInterface) + "/bInterfaceNumber", "00\n");
        Driver("ftdi_sio");
        Folder(std::string(kInterface) + "/ttyUSB0");
        Write("/sys/class/tty/ttyUSB0/dev", "188:0\n");
        Latency(1);
        Write("/usr/lib/udev/rules.d/70-zq5310.rules", "# the rule\n");
        Udev("G:uaccess\nQ:uaccess\nE:ID_MM_DEVICE_IGNORE=1\n");
        Write("/dev/ttyUSB0", "");
        Node(0, kDialout, 0660);
        GiveAliceTheAccessList();
        Write("/proc/100/cgroup", "0::/user.slice/user-1000.slice/session-3.scope\n");
        Write("/proc/100/comm", "zq5310-update-c\n");
        Session("SEAT=seat0\nREMOTE=0\n");
    }

    platform::DoctorScope Scope() const {
        platform::DoctorScope scope;
        scope.root = folder.path;
        scope.uid = kAlice;
        scope.groups = {1000};
        scope.selfPid = kSelf;
        scope.checkFolders = false;
        return scope;
    }

    void Write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(At(path)).parent_path());
        std::ofstream(At(path)) << text;
    }
    void Folder(const std::string& path) { std::filesystem::create_directories(At(path)); }
    void Remove(const std::string& path) { std::filesystem::remove_all(At(path)); }
    void Link(const std::string& path, const std::string& target) {
        std::filesystem::create_directories(std::filesystem::path(At(path)).parent_path());
        std::filesystem::remove(At(path));
        std::filesystem::create_symlink(target, At(path));
    }
    void Driver(const std::string& name) {
        Link(std::string(kInterface) + "/driver", "../../../../bus/usb/drivers/" + name);
    }
    void Latency(int ms) {
        Write("/sys/bus/usb-serial/devices/ttyUSB0/latency_timer", std::to_string(ms) + "\n");
    }
    void Udev(const std::string& record) { Write("/run/udev/data/c188:0", record); }
    void Session(const std::string& text) { Write("/run/systemd/sessions/3", text); }
    // A process and the file one of its descriptors has open.
    void Process(int pid, const std::string& name, const std::string& open) {
        const std::string base = "/proc/" + std::to_string(pid);
        Write(base + "/comm", name + "\n");
        Link(base + "/fd/3", open);
    }
    // False when this user may not give the node away (not root).
    bool Node(uid_t owner, gid_t group, mode_t mode) {
        chmod(At("/dev/ttyUSB0").c_str(), mode);
        return chown(At("/dev/ttyUSB0").c_str(), owner, group) == 0;
    }
    void GiveAliceTheAccessList() {
        using E = platform::AccessEntry;
        platform::AccessList list;
        list.entries = {{E::kOwner, 6, 0},
                        {E::kUser, 6, kAlice},
                        {E::kOwningGroup, 6, 0},
                        {E::kMask, 6, 0},
                        {E::kOther, 0, 0}};
        const std::string bytes = platform::AccessListBytes(list);
        aclSet = setxattr(At("/dev/ttyUSB0").c_str(), "system.posix_acl_access", bytes.data(),
                          bytes.size(), 0) == 0;
    }
    void DropAccessList() {
        removexattr(At("/dev/ttyUSB0").c_str(), "system.posix_acl_access");
        aclSet = false;
    }
    bool AccessListSet() const { return aclSet; }

    std::string At(const std::string& path) const { return folder.path + path; }

  private:
    TempFolder folder;
    bool aclSet = false;
};
