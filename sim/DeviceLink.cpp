#include "sim/DeviceLink.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace sim {

DeviceLink::DeviceLink(std::string path, std::string command)
    : devicePath(std::move(path)), restartCommand(std::move(command)) {}

DeviceLink::~DeviceLink() {
    Close();
}

bool DeviceLink::Open(const std::string&, int, const std::string&, std::string& error) {
    Close();
    if (unplugged && !restartCommand.empty() && !RunHook(restartCommand, "up")) {
        error = "\"" + restartCommand + " up\" failed";
        return false;
    }
    unplugged = false;
    return OpenDevice(error);
}

// A gadget's tty starts cooked with echo on and cannot see the far end's line
// settings: the radio sets its own side raw.
bool DeviceLink::OpenDevice(std::string& error) {
    fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio{};
    if (fd < 0 || ::tcgetattr(fd, &tio) != 0) {
        error = devicePath + ": " + std::strerror(errno);
        Close();
        return false;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL;
    ::cfsetispeed(&tio, B38400);
    ::cfsetospeed(&tio, B38400);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        error = devicePath + ": " + std::strerror(errno);
        Close();
        return false;
    }
    ::tcflush(fd, TCIOFLUSH);
    openPath = devicePath;
    return true;
}

void DeviceLink::Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    openPath.clear();
}

void DeviceLink::Unplug() {
    if (!restartCommand.empty()) RunHook(restartCommand, "down");
    unplugged = true;
}

// A device pulled from under the radio hangs its descriptor up for good; a
// new one is served again once the device is back.
bool DeviceLink::Revive() {
    Close();
    std::string error;
    if (!OpenDevice(error)) return false;
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) >= 0 && (p.revents & POLLHUP) == 0;
}

void DeviceLink::DiscardSlaveInput() {
    if (fd >= 0) ::tcflush(fd, TCOFLUSH);
}

bool RunHook(const std::string& command, const std::string& argument) {
    const std::string script = command + " \"$1\"";
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), "sh", argument.c_str(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The radio's threads block the stop signals; the command must not inherit that.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, "/bin/sh", nullptr, &attributes,
                                      const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace sim
