#pragma once
// A test program's own environment, made before anything reads it: the user's
// folders (home, state, runtime, configuration) are private folders removed at
// the end, and none of the caller's variables that the programs or the toolkit
// read are left. Under CTest the program already starts from a built
// environment (clean-environment.sh); this keeps a program started by hand as
// blind to its caller.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace zqtest {

class IsolatedEnvironment {
  public:
    IsolatedEnvironment() {
        for (const std::string& name : CallersVariables()) unsetenv(name.c_str());
        setenv("LANG", "C.UTF-8", 1);
        char pattern[] = "/tmp/zq-test-env-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::perror("zq test: no private folder for the user's folders");
            std::exit(1);
        }
        folder = pattern;
        const char* const kFolders[][2] = {{"HOME", "home"},
                                           {"XDG_STATE_HOME", "state"},
                                           {"XDG_RUNTIME_DIR", "runtime"},
                                           {"XDG_CONFIG_HOME", "config"},
                                           {"XDG_CACHE_HOME", "cache"},
                                           {"XDG_DATA_HOME", "data"}};
        for (const auto& [name, sub] : kFolders) {
            const std::string path = folder + "/" + sub;
            mkdir(path.c_str(), 0700);
            setenv(name, path.c_str(), 1);
        }
    }
    ~IsolatedEnvironment() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    IsolatedEnvironment(const IsolatedEnvironment&) = delete;
    IsolatedEnvironment& operator=(const IsolatedEnvironment&) = delete;

  private:
    // What the programs read (grep getenv in the product), what the bus and
    // the toolkit read, and the temporary folder; QT_QPA_PLATFORM stays, the
    // platform CTest chose.
    static std::vector<std::string> CallersVariables() {
        std::vector<std::string> names = {"ZQ5310_PORTS",
                                          "ZQ5310_CLI_CLOCK_SCALE",
                                          "DISPLAY",
                                          "WAYLAND_DISPLAY",
                                          "SUDO_UID",
                                          "SUDO_GID",
                                          "SUDO_USER",
                                          "PKEXEC_UID",
                                          "NO_COLOR",
                                          "TERM",
                                          "SSH_CONNECTION",
                                          "SSH_TTY",
                                          "DBUS_SESSION_BUS_ADDRESS",
                                          "DBUS_SYSTEM_BUS_ADDRESS",
                                          "LANGUAGE",
                                          "TMPDIR",
                                          "XDG_CONFIG_DIRS",
                                          "XDG_DATA_DIRS"};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('='));
            if ((name.rfind("QT_", 0) == 0 && name != "QT_QPA_PLATFORM") ||
                name.rfind("LC_", 0) == 0)
                names.push_back(name);
        }
        return names;
    }

    std::string folder;
};

}  // namespace zqtest
