/*
 * Sorts the errno of a failed open into a kind and gathers only the details that kind calls for.
 * Finding the holder is a second step: NameHolder takes the failure that DiagnoseOpenFailure
 * returned and searches by the path stored in it. Both pass the failure on by value, so no state
 * is kept between calls.
 */
#include "platform/OpenDiagnosis.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/AccountNames.h"
#include "platform/FileHolders.h"
#include "platform/UdevRule.h"

namespace platform {
namespace {

OpenFailure PermissionDenied(OpenFailure failure) {
    struct stat info {};
    // If stat fails, the failure keeps its kind, with owner and group empty and groupMayOpen
    // false.
    if (stat(failure.path.c_str(), &info) == 0) {
        failure.owner = UserName(info.st_uid);
        failure.group = GroupName(info.st_gid);
        // Both bits must be set: mode 0660 gives true, 0640 false.
        failure.groupMayOpen = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    }
    failure.ruleInstalled = !InstalledUdevRule(UdevRuleFolders()).empty();
    return failure;
}

OpenFailureKind KindOf(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return OpenFailureKind::kPermissionDenied;
        case EBUSY:
        case EWOULDBLOCK:
            return OpenFailureKind::kInUse;
        // ENOENT: the node (or the link's target) is gone; ENODEV and ENXIO:
        // the node outlived its device for a moment.
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return OpenFailureKind::kGone;
        default:
            return OpenFailureKind::kOther;
    }
}

}  // namespace

OpenFailure DiagnoseOpenFailure(const std::string& path, int error) {
    OpenFailure failure;
    failure.path = path;
    failure.kind = KindOf(error);
    switch (failure.kind) {
        case OpenFailureKind::kPermissionDenied:
            return PermissionDenied(std::move(failure));
        case OpenFailureKind::kOther:
            failure.detail = std::strerror(error);
            break;
        default:
            break;
    }
    return failure;
}

OpenFailure NameHolder(OpenFailure failure) {
    // Other kinds pass through untouched, and a holder already found is kept, which spares a
    // second walk over the processes.
    if (failure.kind != OpenFailureKind::kInUse || failure.holderPid != 0) return failure;
    const std::vector<FileHolder> holders = ProcessesHolding(failure.path);
    // With no holder found the pid stays 0, and a later call searches again.
    if (!holders.empty()) {
        failure.holderPid = holders.front().pid;
        failure.holderName = holders.front().name;
    }
    return failure;
}

}  // namespace platform
