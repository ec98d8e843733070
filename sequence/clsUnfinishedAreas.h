#pragma once
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/StateFolder.h"

// The areas whose writing began and did not end, per radio, kept in a small
// file of the user's state folder so that a later run, in this process or
// another, writes them again instead of trusting a version text that was
// written before the area was.
//
// A radio is named by its search device text; "" names an unknown radio (a
// fixed port), and an entry for an unknown radio, or a question about one,
// matches every radio: rewriting an area of another radio is safe, skipping a
// half-written one is not.
class clsUnfinishedAreas {
  public:
    using WarningSink = std::function<void(const std::string&)>;

    static constexpr const char* kFileName = "unfinished-areas";
    static constexpr const char* kHeader = "zq5310-update unfinished areas 1";

    // Without Open() the record lives in memory only.
    clsUnfinishedAreas() = default;

    // Reads the record from `folder`; a record that cannot be read or parsed
    // is warned about and counts as naming every area of every radio.
    void Open(const std::string& folder, WarningSink sink);

    bool Names(const std::string& radio, int area) const;
    // Adds the entry and returns once the file holds it on the disk; a failure
    // says why, and the area must then not be opened.
    platform::FolderResult Mark(const std::string& radio, int area);
    // Removes the entry from the file; a failure is warned about, and the area
    // is then written again by a later run.
    void Clear(const std::string& radio, int area);

    // The file's text for a set of entries, and back; false for a text that
    // is not such a record.
    using Entries = std::set<std::pair<int, std::string>>;
    static std::string Format(const Entries& entries);
    static bool Parse(const std::string& text, Entries& entries);

  private:
    // Applies `change` to the file's entries under its lock; a file that
    // cannot be read or parsed counts as naming every area of every radio.
    platform::FolderResult Change(const std::function<void(Entries&)>& change);
    void Warn(const std::string& text);

    // What this radio's run goes by: the record as opened, with this
    // object's own changes. Other radios' later changes live in the file.
    Entries entries;
    std::optional<platform::StateFolder> folder;
    WarningSink sink;
    std::string lastWarning;
};
