#pragma once
#include <string>

// The file system calls under a session log. Any of them may block for as
// long as a folder that stopped answering (a hung network home) does, so only
// the log's writer thread asks for them, and no descriptor of the log stays
// open between them.
class LogDisk {
  public:
    struct Made {
        bool ok = false;
        std::string path;     // the new log
        std::string problem;  // why there is none
    };

    virtual ~LogDisk() = default;
    // Makes the logs folder of `stateFolder` ("" for the user's default), a
    // new log in it, and drops the old runs beyond `keep`.
    virtual Made Make(const std::string& stateFolder, int keep) = 0;
    // Adds all of `bytes` at the log's end: 0, or the errno of the failure.
    virtual int Append(const std::string& path, const std::string& bytes) = 0;
    // Puts what was written on the disk.
    virtual void SyncData(const std::string& path) = 0;
    // Gives the log at `path` the name `marked`, never replacing a file of
    // that name; false when it keeps its old name.
    virtual bool Rename(const std::string& path, const std::string& marked) = 0;
};
