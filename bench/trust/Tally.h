#pragma once
// What the campaign counts, one printed line per run: runs, false
// completions (the program called a radio done, or its update not needed,
// while an area of it differed from the images), unrepaired radios (not whole
// after the row's retries), wrong codes, and the row's other promises broken.
#include <string>
#include <vector>

#include "bench/trust/CliProcess.h"
#include "bench/trust/Shelf.h"

namespace trust {

struct Verdict {
    std::string row;
    std::string command;  // as the line shows it
    int wantCode = 0;
    std::vector<char> targets;        // the radios the run was about
    std::vector<std::string> broken;  // the row's own checks that failed
};

class Tally {
  public:
    void Judge(CliProcess& run, const Verdict& verdict, const Shelf& shelf);
    // After a row's last retry: every radio of it must be whole.
    void EndRow(const std::string& row, const Shelf& shelf);
    void Skip(const std::string& row, const std::string& why);
    // The row could not set its fault up, so it proved nothing: a failure of
    // the campaign, counted apart from the program's.
    void NotSetUp(const std::string& row, const std::string& why);
    // The closing figures; true when nothing went wrong.
    bool Summary(double seconds) const;

  private:
    int runs = 0;
    int falseCompletions = 0;
    int unrepaired = 0;
    int wrongCodes = 0;
    int brokenPromises = 0;
    int skipped = 0;
    int notSetUp = 0;
    std::vector<std::string> faults;  // the lines worth reading again at the end
};

// Whether the program's words call the radio done or up to date.
bool ClaimsDone(const std::string& output);

}  // namespace trust
