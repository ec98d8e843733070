#pragma once
#include <string>
#include <vector>

#include "platform/PrivateFolder.h"

namespace platform {

// One place where the record of unfinished areas is kept, and for whom.
struct RecordFolder {
    std::string path;
    FolderOwner owner;
};

// Every place a run consults and updates the record, so that one user has
// one memory whatever the session's environment: the session's state folder;
// the default one under $HOME when XDG_STATE_HOME moved the former (a window
// started from a menu has no XDG_STATE_HOME); and, for a run as root through
// sudo or pkexec, the invoking user's default one, found through the user
// database and kept as that user's. The first is where other state lives.
std::vector<RecordFolder> RecordFolders();

// A user's home as the user database gives it, with their ids.
struct UserHome {
    std::string home;
    FolderOwner owner{0, 0};
};

// What RecordFolders() finds the places from, none of it on a disk: the
// session's state folder and $HOME from the environment, and the invoking
// user's home from the user database (an empty home when there is none).
struct RecordFolderSources {
    std::string session;
    std::string home;
    UserHome invoking;
};
RecordFolderSources RecordFolderSourcesOfThisRun();
// The places from `sources`; this looks at the invoking user's home on the
// disk, which may hang, so it is done where a hung folder holds nothing.
std::vector<RecordFolder> RecordFolders(const RecordFolderSources& sources);

// The default state folder of user `uid` under their home from the user
// database, with their primary group; false when the user is unknown or
// their home is not there.
bool UserStateFolder(uid_t uid, RecordFolder& place);
// The user database's part of UserStateFolder(); false for an unknown user
// or a home that is not an absolute path.
bool LookUpUserHome(uid_t uid, UserHome& user);
// The disk's part: the state folder of `user`, false when their home is not there.
bool UserStateFolderOf(const UserHome& user, RecordFolder& place);

// The user who called this root process through sudo or pkexec (SUDO_UID,
// PKEXEC_UID); 0 when none, or when this process is not root.
uid_t InvokingUser();

}  // namespace platform
