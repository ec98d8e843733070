/*
 * Turns a lock failure into text for the user, chosen by the failure's kind. A held lock names its
 * holder when the process is known, and a missing folder lists what is wrong with each candidate
 * and what to do about it. Nothing is looked up here: the words rest on what the failure carries.
 */
#include "app/LockFailureText.h"

namespace {

using platform::LockFailure;
using platform::LockFailureKind;

std::string HeldText(const LockFailure& failure) {
    std::string text = "Another ZQ-5310 updater is already running";
    // Without a process number the sentence ends here, even if a name is there.
    if (failure.holderPid > 0) {
        const std::string name = failure.holderName.empty() ? "a program" : failure.holderName;
        text += ": " + name + " (process " + std::to_string(failure.holderPid) + ")";
    }
    return text + ".";
}

// What the user can do about a folder, by what is wrong with it.
std::string Remedy(const platform::FolderProblem& f) {
    switch (f.kind) {
        case platform::FolderProblemKind::kNotOwner:
            // The usual cause: a start through sudo, which keeps the user's folders.
            return "Start the updater as the user who is logged in.";
        case platform::FolderProblemKind::kOpenToOthers:
            return "Close it to other users (chmod go-w " + f.folder + ").";
        case platform::FolderProblemKind::kNoHome:
            return "Set HOME, or XDG_STATE_HOME, to a folder of your own.";
        // Leaves the switch for the general advice below.
        case platform::FolderProblemKind::kCannotMake:
            break;
    }
    return "Make sure that it, or the folder it is to be made in, is yours and can be "
           "written, or set XDG_STATE_HOME to a folder of your own that can be written.";
}

std::string NoFolderText(const LockFailure& failure) {
    std::string text = "The updater's lock file cannot be made: no folder of its own for it.";
    // Each folder adds its own problem and remedy; with an empty list the first sentence stands
    // alone.
    for (const platform::FolderProblem& f : failure.folders)
        text += " " + f.folder + " " + f.problem + ". " + Remedy(f);
    return text;
}

}  // namespace

std::string LockFailureText(const LockFailure& failure) {
    switch (failure.kind) {
        case LockFailureKind::kHeldByOther:
            return HeldText(failure);
        case LockFailureKind::kNoFolder:
            return NoFolderText(failure);
        case LockFailureKind::kCannotCreate:
            return "The updater's lock file " + failure.path +
                   " cannot be made: " + failure.detail + ".";
        // No failure gives the empty string, which callers can take as "nothing to report".
        case LockFailureKind::kNone:
            break;
    }
    return {};
}
