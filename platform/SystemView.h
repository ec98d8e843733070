#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The system's own files (sysfs, /dev, the udev database, /proc, /etc, /run)
// read below a root folder, "/" for this computer, a fixture tree in tests.
// Paths are given as the system names them ("/sys/bus/usb/devices").
class SystemView {
  public:
    explicit SystemView(std::string root = "/");

    std::string Under(const std::string& path) const;
    bool Exists(const std::string& path) const;
    // The first line, without its end; none when the file cannot be read.
    std::optional<std::string> FirstLine(const std::string& path) const;
    std::vector<std::string> Lines(const std::string& path) const;
    // Entry names, sorted; none for a missing folder.
    std::vector<std::string> Entries(const std::string& path) const;
    // The text of a symbolic link; "" when `path` is none.
    std::string LinkText(const std::string& path) const;
    std::optional<struct stat> Status(const std::string& path) const;
    // The raw POSIX access list of a file; "" when it has none.
    std::string AccessListBytes(const std::string& path) const;

    // Process ids under /proc, sorted.
    std::vector<int> Processes() const;
    std::string CommandName(int pid) const;
    // Processes other than `self` with a descriptor whose link text is `target`.
    std::vector<int> ProcessesWithOpen(const std::string& target, int self) const;

  private:
    std::string root;
};

}  // namespace platform
