#pragma once
#include <mutex>
#include <string>
#include <vector>

namespace cli {

// Lines that parts below the flow have to say (the record's warnings): kept
// until the flow's next tick says them through its own output, wrapped and
// between its progress lines, never across them.
class PendingNotes {
  public:
    void Add(std::string line) {
        std::lock_guard<std::mutex> guard(mutex);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<std::string> taken;
        taken.swap(lines);
        return taken;
    }

  private:
    std::mutex mutex;
    std::vector<std::string> lines;
};

}  // namespace cli
