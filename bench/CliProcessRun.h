#pragma once
// The terminal program (or any command that runs it, such as the program of
// another architecture under its emulator) writing area 3 with --yes, as a
// process of its own, against a paced virtual radio of this process.
#include <string>
#include <vector>

#include "sim/VirtualRadio.h"

namespace bench {

struct CliRun {
    int exitCode = -1;
    double startToEndMs = 0;   // spawn to the radio's final byte
    double answerToEndMs = 0;  // the radio's first answer to its final byte
    double startToExitMs = 0;
    sim::RadioReport report;
    bool areaEqual = false;
};

// `command` is run as given, with --yes after it and an environment of its own.
CliRun RunCliArea3(std::vector<std::string> command);

// The floor is the line time of the bytes both ways plus the waits the
// protocol prescribes, which the in-process run of the same update counts.
void PrintCliRun(const std::string& name, const CliRun& run, double protocolWaitsMs);

}  // namespace bench
