/*
 * Reads one line of a file under a byte limit. ReadFirstLine opens the path, checks the open
 * descriptor and has ReadLine collect the bytes; an empty file gives an empty string, not nothing.
 */
#include "usbfind/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace usbfind {
namespace {

// Owns the descriptor and closes it on every return path; a copy would close it twice.
class FileDescriptor {
  public:
    explicit FileDescriptor(int descriptor) : fd(descriptor) {}
    ~FileDescriptor() {
        if (fd >= 0) close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd; }

  private:
    int fd;
};

// Asks the open descriptor rather than the path, so the file checked is the one read.
bool IsRegularFile(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// Reads until the line ends, the limit is reached or the file ends.
std::optional<std::string> ReadLine(int fd, size_t maxLength) {
    std::string line;
    char chunk[256];
    while (line.size() < maxLength) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        // A failed read drops the bytes gathered so far.
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        for (ssize_t i = 0; i < got && line.size() < maxLength; ++i) {
            if (chunk[i] == '\n' || chunk[i] == '\0') return line;
            line.push_back(chunk[i]);
        }
    }
    return line;
}

}  // namespace

std::optional<std::string> ReadFirstLine(const std::string& path, size_t maxLength) {
    // O_NONBLOCK keeps open() itself from waiting on a FIFO planted in the tree.
    const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0 || !IsRegularFile(file.get())) return std::nullopt;
    std::optional<std::string> line = ReadLine(file.get(), maxLength);
    if (line && !line->empty() && line->back() == '\r') line->pop_back();
    return line;
}

}  // namespace usbfind
