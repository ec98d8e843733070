#pragma once
#include <string>
#include <vector>

namespace platform {

// The folders udev reads rules from, in its order.
std::vector<std::string> UdevRuleFolders();

// The path of the package's udev rule in the first of `folders` that has it;
// "" when none has.
std::string InstalledUdevRule(const std::vector<std::string>& folders);

}  // namespace platform
