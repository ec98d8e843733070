/*
 * Turns the outcome of each run into counters, a printed line and, when something is wrong, an
 * entry in the list of faults. Judge compares what a run claimed with the flash of its target
 * radios, EndRow looks at the flash again after the retries, and Summary repeats the faults and
 * gives the campaign's verdict. An area that differs after a run without a claim is no false
 * completion; it counts only if EndRow still finds it.
 */
#include "bench/trust/Tally.h"

#include <cstdio>
#include <cstring>

namespace trust {

bool ClaimsDone(const std::string& output) {
    return output.find("This update is not needed.") != std::string::npos ||
           output.find("The radio is up to date") != std::string::npos;
}

namespace {

// A hang hides the code; a negative code is a signal, so -9 reads "sig9".
std::string CodeText(int code, bool hung) {
    if (hung) return "HUNG";
    if (code < 0) return std::string("sig") + std::to_string(-code);
    return std::to_string(code);
}

}  // namespace

void Tally::Judge(CliProcess& run, const Verdict& verdict, const Shelf& shelf) {
    ++runs;
    const std::string output = run.Output();
    // Either sign is enough: exit code 0 without the words, or the words with another code.
    const bool claimed = run.Code() == 0 || ClaimsDone(output);
    std::vector<std::string> notes = verdict.broken;
    for (char name : verdict.targets) {
        const int area = Shelf::FirstDifferingArea(shelf.Radio(name));
        if (claimed && area != 0) {
            // Counted per radio, so one run that claims two unfinished radios adds 2.
            ++falseCompletions;
            notes.push_back(std::string("FALSE COMPLETION: radio ") + name + " area " +
                            std::to_string(area) + " differs");
        }
    }
    const bool wrongCode = run.Code() != verdict.wantCode || run.Hung();
    if (wrongCode) {
        ++wrongCodes;
        notes.push_back("WRONG CODE");
    }
    // Three broken promises in one run add 3, though the run prints one line.
    brokenPromises += static_cast<int>(verdict.broken.size());
    char line[512];
    std::snprintf(line, sizeof line, "%-12s %-34s exit %5s want %5s %6.1f s  %s",
                  verdict.row.c_str(), verdict.command.c_str(),
                  CodeText(run.Code(), run.Hung()).c_str(),
                  CodeText(verdict.wantCode, false).c_str(), run.Seconds(), shelf.State().c_str());
    // The fixed part is cut at 511 characters; the notes are added to the string afterwards and
    // stay whole.
    std::string text = line;
    for (const std::string& note : notes) text += "  [" + note + "]";
    std::printf("%s\n", text.c_str());
    if (!notes.empty()) {
        faults.push_back(text);
        // What the program said is the evidence of a fault: keep its end.
        const std::size_t keep = 1500;
        // Of 4000 characters of output, the part from offset 2500 is printed.
        std::printf("    its last words: %s\n",
                    (output.size() > keep ? output.substr(output.size() - keep) : output).c_str());
    }
    std::fflush(stdout);
}

// Looks at every radio on the shelf, whichever ones the runs targeted.
void Tally::EndRow(const std::string& row, const Shelf& shelf) {
    for (char name : shelf.Names()) {
        const int area = Shelf::FirstDifferingArea(shelf.Radio(name));
        if (area == 0) continue;
        ++unrepaired;
        std::string text = row + ": UNREPAIRED radio ";
        text += name;
        text += ", area " + std::to_string(area) + " differs after the retries";
        std::printf("%s\n", text.c_str());
        faults.push_back(text);
    }
    std::fflush(stdout);
}

void Tally::Skip(const std::string& row, const std::string& why) {
    ++skipped;
    std::printf("%-12s skipped: %s\n", row.c_str(), why.c_str());
    std::fflush(stdout);
}

void Tally::NotSetUp(const std::string& row, const std::string& why) {
    ++notSetUp;
    const std::string text = row + ": NOT SET UP, " + why;
    std::printf("%s\n", text.c_str());
    faults.push_back(text);
    std::fflush(stdout);
}

bool Tally::Summary(double seconds) const {
    std::printf("\n");
    for (const std::string& fault : faults) std::printf("fault: %s\n", fault.c_str());
    std::printf(
        "runs %d   false completions %d   unrepaired radios %d   wrong codes %d   "
        "other checks failed %d   rows skipped %d   rows not set up %d   %.0f s\n",
        runs, falseCompletions, unrepaired, wrongCodes, brokenPromises, skipped, notSetUp, seconds);
    // Skipped rows are printed above but do not fail the campaign.
    return falseCompletions == 0 && unrepaired == 0 && wrongCodes == 0 && brokenPromises == 0 &&
           notSetUp == 0;
}

}  // namespace trust
