/*
 * Finds the package's udev rule file, taking the first folder in list order that has it.
 */
#include "platform/UdevRule.h"

#include <filesystem>

namespace platform {

std::vector<std::string> UdevRuleFolders() {
    return {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d",
            "/usr/local/lib/udev/rules.d"};
}

std::string InstalledUdevRule(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        const std::string path = folder + "/70-zq5310.rules";
        std::error_code error;
        // With an error_code, exists() does not throw: a folder that cannot be searched is passed
        // over.
        if (std::filesystem::exists(path, error)) return path;
    }
    return {};
}

}  // namespace platform
