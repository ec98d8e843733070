#include "cli/ExitCodes.h"

namespace cli {
namespace {

// clang-format off
constexpr std::array<ExitCodeRow, 15> kExitCodes = {{
    {kExitDone,              "the update completed, or it was not needed"},
    {kExitWouldWrite,        "--check: an update would write some area"},
    {kExitUsage,             "the command line was wrong"},
    {kExitDeclined,          "declined: No or Cancel was answered"},
    {kExitNoRadio,           "the radio cannot be found"},
    {kExitSeveralRadios,     "two or more radios are connected"},
    {kExitPortNotAccessible, "the COM port cannot be accessed"},
    {kExitNoAnswer,          "no answer from the radio"},
    {kExitRefused,           "the connected radio cannot be updated"},
    {kExitTransferFailed,    "the firmware could not be transferred"},
    {kExitUpdateFailed,      "the firmware update failed"},
    {kExitAlreadyRunning,    "another updater is already running"},
    {kExitCannotLock,        "the updater's lock cannot be taken"},
    {kExitRecordNotSaved,    "the record of unfinished areas cannot be saved: nothing more was written"},
    {kExitInterrupted,       "interrupted by Ctrl+C, SIGTERM or SIGHUP (a hang-up) before the end"},
}};

// Indexed by screen 0 to 27: the status of leaving while that screen shows.
constexpr std::array<ExitCode, 28> kByScreen = {
    kExitDeclined, kExitDeclined,                              // 0 caution, 1 connect
    kExitDeclined, kExitDeclined, kExitDeclined,               // 2 connecting, 3 downgrade, 4 plan
    kExitDeclined,                                             // 5 connecting
    kExitUpdateFailed, kExitUpdateFailed, kExitUpdateFailed,   // 6 to 10: writing (never left
    kExitUpdateFailed, kExitUpdateFailed,                      //   but by a failure screen)
    kExitDone, kExitDone,                                      // 11 completed, 12 not needed
    kExitNoRadio, kExitSeveralRadios, kExitPortNotAccessible,  // 13, 14, 15
    kExitNoAnswer, kExitRefused,                               // 16, 17
    kExitTransferFailed, kExitTransferFailed, kExitTransferFailed,  // 18 to 22
    kExitTransferFailed, kExitTransferFailed,
    kExitUpdateFailed, kExitUpdateFailed, kExitUpdateFailed,   // 23 to 27
    kExitUpdateFailed, kExitUpdateFailed,
};
// clang-format on

}  // namespace

const std::array<ExitCodeRow, 15>& ExitCodeTable() {
    return kExitCodes;
}

int ExitCodeAfterRecord(int code, const std::string& recordFailure) {
    if (recordFailure.empty() || code == kExitDone || code == kExitInterrupted) return code;
    return kExitRecordNotSaved;
}

namespace {

// A stop on request is no news to whoever asked for it, while a radio that
// failed beside it (10: an area may be erased) must be seen to: every failure
// outranks 130, which still outranks a completion, --check's 1 and a decline.
int Severity(int code) {
    if (code == kExitInterrupted) return 2 * kExitDeclined + 1;
    return 2 * code;
}

}  // namespace

int WorstExitCode(int a, int b) {
    return Severity(b) > Severity(a) ? b : a;
}

std::string_view ExitCodeMeaning(int code) {
    for (const ExitCodeRow& row : kExitCodes) {
        if (row.code == code) return row.meaning;
    }
    return {};
}

ExitCode ExitCodeForScreen(int screen) {
    if (screen < 0 || screen >= static_cast<int>(kByScreen.size())) return kExitDeclined;
    return kByScreen[static_cast<std::size_t>(screen)];
}

}  // namespace cli
