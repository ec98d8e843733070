#pragma once
#include "flow/LogDisk.h"

// The session logs in the state folder's logs/ (YYYYMMDD-HHMMSS.log by UTC,
// 0600 in a 0700 folder, other files left alone). Logs are kept by what they
// hold, by their names: a run that neither wrote nor failed is named
// ….quiet.log and one that wrote and ended well ….wrote.log, and a log goes
// only when `keep` newer logs hold at least as much, so the last failed runs
// outlast the looks and declines after them. Each call is made in a child
// process (platform::CallInChild), which alone waits on a hung folder.
class FolderLogDisk final : public LogDisk {
  public:
    Made Make(const std::string& stateFolder, int keep) override;
    int Append(const std::string& path, const std::string& bytes) override;
    void SyncData(const std::string& path) override;
    bool Rename(const std::string& path, const std::string& marked) override;
};
