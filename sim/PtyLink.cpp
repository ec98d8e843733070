/*
 * Plays the radio's end of a serial cable on a pseudo-terminal. Open() makes the master, sets the
 * slave raw, watches it for closes and only then publishes it in the ports folder, so whoever
 * finds the link finds a ready line. The descriptors and paths double as the record of what was
 * set up: -1 or an empty text means there is nothing to undo, which lets Close() clean up after an
 * Open() that stopped halfway.
 */
#include "sim/PtyLink.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {
namespace {

// Reads errno, so it must be called before Close() or another system call can change it.
std::string Reason(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool WriteWholeFile(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const ssize_t written = ::write(fd, text.data(), text.size());
    const bool ok = written == static_cast<ssize_t>(text.size());
    // A short write counts as a failure, and so does an error that only close() reports.
    return ::close(fd) == 0 && ok;
}

// A fresh pty slave starts in cooked mode with echo on, which would bounce our
// own bytes back to us until the updater sets raw mode.
bool MakeSlaveRaw(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    termios tio{};
    bool ok = ::tcgetattr(fd, &tio) == 0;
    if (ok) {
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B38400);
        ::cfsetospeed(&tio, B38400);
        ok = ::tcsetattr(fd, TCSANOW, &tio) == 0;
    }
    ::close(fd);
    return ok;
}

}  // namespace

PtyLink::~PtyLink() {
    Close();
}

bool PtyLink::Open(const std::string& folder, int port, const std::string& deviceText,
                   std::string& error) {
    Close();
    if (folder.empty()) {
        error = "no ports folder (set ZQ5310_PORTS or give one)";
        return false;
    }
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0) {
        error = Reason("posix_openpt");
        return false;
    }
    char name[128];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof(name)) != 0) {
        error = Reason("pty setup");
        Close();
        return false;
    }
    slavePath = name;
    if (!MakeSlaveRaw(slavePath)) {
        error = Reason("raw mode on the slave");
        Close();
        return false;
    }
    // The watch starts after MakeSlaveRaw() has closed the slave again, so that close does not
    // show up as one of the updater's.
    watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 ||
        ::inotify_add_watch(watch, slavePath.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        error = Reason("watching the slave");
        Close();
        return false;
    }
    linkPath = folder + "/COM" + std::to_string(port);
    namePath = linkPath + ".name";
    if (!Register(deviceText, error)) {
        Close();
        return false;
    }
    return true;
}

bool PtyLink::Register(const std::string& deviceText, std::string& error) {
    // The search lists COMn only with its name beside it: name first, link last,
    // each put in place whole by a rename.
    const std::string tempName = namePath + ".tmp";
    if (!WriteWholeFile(tempName, deviceText + "\n") ||
        ::rename(tempName.c_str(), namePath.c_str()) != 0) {
        error = Reason(("writing " + namePath).c_str());
        ::unlink(tempName.c_str());
        namePath.clear();
        return false;
    }
    // symlink() does not replace an existing file, so a leftover temporary link has to go first;
    // the rename then replaces any older COMn link in one step.
    const std::string tempLink = linkPath + ".tmp";
    ::unlink(tempLink.c_str());
    if (::symlink(slavePath.c_str(), tempLink.c_str()) != 0 ||
        ::rename(tempLink.c_str(), linkPath.c_str()) != 0) {
        error = Reason(("linking " + linkPath).c_str());
        ::unlink(tempLink.c_str());
        // With the link path empty, Unregister() takes its other branch and removes just the name
        // file already put in place.
        linkPath.clear();
        return false;
    }
    return true;
}

void PtyLink::Unregister() {
    if (!linkPath.empty()) {
        // Leave the entry alone if someone else has taken the port number since.
        char target[256];
        // readlink() adds no terminating zero, so the text is built from the length it returns.
        const ssize_t n = ::readlink(linkPath.c_str(), target, sizeof(target) - 1);
        if (n >= 0 && std::string(target, static_cast<size_t>(n)) == slavePath) {
            ::unlink(linkPath.c_str());
            ::unlink(namePath.c_str());
        }
    } else if (!namePath.empty()) {
        ::unlink(namePath.c_str());
    }
    linkPath.clear();
    namePath.clear();
}

void PtyLink::Close() {
    // Must run before slavePath is cleared, as the link is only removed when it still points to
    // that path.
    Unregister();
    if (watch >= 0) ::close(watch);
    watch = -1;
    if (master >= 0) ::close(master);
    master = -1;
    slavePath.clear();
}

// What the master wrote waits in the slave's input queue, so the slave is opened for a moment to
// flush it from that side.
void PtyLink::DiscardSlaveInput() {
    if (slavePath.empty()) return;
    const int fd = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    ::tcflush(fd, TCIFLUSH);
    ::close(fd);
    TakeCloseEvents();  // our own close is not the updater's
}

// The watch does not block, so this reads until the queue is empty; several closes since the last
// call give a single true.
bool PtyLink::TakeCloseEvents() {
    if (watch < 0) return false;
    alignas(inotify_event) char buffer[4096];
    bool closed = false;
    while (::read(watch, buffer, sizeof(buffer)) > 0) closed = true;
    return closed;
}

}  // namespace sim
