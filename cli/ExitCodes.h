#pragma once
#include <array>
#include <string>
#include <string_view>

// What the terminal front end's exit status tells a script. The numbers are a
// published interface: scripts test them, so they never change meaning.
namespace cli {

enum ExitCode : int {
    kExitDone = 0,           // the update completed, or nothing needed updating
    kExitWouldWrite = 1,     // --check: an update would write some area
    kExitUsage = 2,          // the command line could not be understood
    kExitDeclined = 3,       // the user answered No or Cancel before anything was written
    kExitNoRadio = 4,        // no radio found
    kExitSeveralRadios = 5,  // two or more radios connected
    kExitPortNotAccessible = 6,
    kExitNoAnswer = 7,
    kExitRefused = 8,          // the connected radio cannot be updated
    kExitTransferFailed = 9,   // the firmware could not be transferred
    kExitUpdateFailed = 10,    // the writing of an area failed
    kExitAlreadyRunning = 11,  // another updater holds the lock
    kExitCannotLock = 12,      // the lock cannot be taken (the system refused its socket)
    kExitRecordNotSaved = 13,  // the next area's unfinished entry cannot be saved: not opened
    kExitInterrupted = 130,    // stopped by Ctrl+C, SIGTERM or SIGHUP
};

struct ExitCodeRow {
    ExitCode code;
    std::string_view meaning;
};

// Every code with its meaning, for --help and the README.
const std::array<ExitCodeRow, 15>& ExitCodeTable();

// The meaning of a code from the table; "" for a code not in it.
std::string_view ExitCodeMeaning(int code);

// The status of a run that ends while `screen` is shown.
ExitCode ExitCodeForScreen(int screen);

// A failure that ends a run is told by its own code when the sequence could
// not save the record of unfinished areas (`recordFailure` not "").
int ExitCodeAfterRecord(int code, const std::string& recordFailure);

// The status of several radios' runs together: the worst of them, as the
// codes rise with how far from a finished radio each leaves the user, except
// that any failure (2 and 4 to 13) outranks a stop on request (130).
int WorstExitCode(int a, int b);

}  // namespace cli
