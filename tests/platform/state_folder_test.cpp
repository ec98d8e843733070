#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/LockFile.h"
#include "platform/OwnerFileAccess.h"
#include "platform/RecordFolders.h"
#include "platform/StateFolder.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

namespace fs = std::filesystem;
using platform::FileText;
using platform::StateFolder;

class StateFolderTest : public ::testing::Test {
  protected:
    // mkdtemp() writes the final name over the X's, so the pattern has to be a writable array and
    // not a pointer to a literal.
    void SetUp() override {
        char pattern[] = "/tmp/zq-state-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    // The owner's rights come back first, so that the removal can enter the root whatever a test
    // did to its mode. Errors go to an error_code, so a failed cleanup does not throw; after a
    // failed SetUp the root is empty and nothing is removed.
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(root, fs::perms::owner_all, ignored);
        fs::remove_all(root, ignored);
    }
    // Judges a link itself and not its target, hence lstat(). The mask 07777 drops the file type
    // but keeps the setuid, setgid and sticky bits, so a comparison with 0700 fails on those too.
    static mode_t Mode(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }
    // Hidden files count as well, so a lock file or a leftover temporary file shows in the number;
    // "." and ".." are not listed by the iterator.
    static size_t Entries(const std::string& folder) {
        size_t n = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++n;
        return n;
    }
    std::string root;
};

TEST(StateFolderPath, FollowsXdgStateHomeOnlyWhenAbsolute) {
    struct Case {
        const char* xdg;
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {"/x/state", "/home/u", "/x/state/zq5310-update"},
        {"relative/state", "/home/u", "/home/u/.local/state/zq5310-update"},
        {"", "/home/u", "/home/u/.local/state/zq5310-update"},
        {nullptr, "/home/u", "/home/u/.local/state/zq5310-update"},
        {nullptr, nullptr, ""},
        {"rel", "also-rel", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        ScopedEnvironment variables;
        variables.Put("XDG_STATE_HOME", c.xdg);
        variables.Put("HOME", c.home);
        EXPECT_EQ(StateFolder::DefaultPath(), c.expected);
        EXPECT_EQ(StateFolder().Path(), c.expected);
    }
}

// Whatever the umask: one that takes the owner's own rights away must not
// leave a folder that the next step cannot enter.
TEST_F(StateFolderTest, PrepareMakesMissingFoldersPrivate) {
    // The mask 0277 would turn a folder asked for as 0700 into 0500, in which an ordinary user
    // could not create the next level. The mask 0 takes nothing away, so there the private mode
    // has to come from the code itself.
    for (const mode_t mask : {022u, 0277u, 0u}) {
        SCOPED_TRACE(mask);
        // The number is written in decimal, so the masks give the separate folders m18, m191 and
        // m0, and each round starts with all three levels missing.
        const std::string top = root + "/m" + std::to_string(mask);
        const std::string folder = top + "/b/zq";
        StateFolder state(folder);
        const mode_t old = umask(mask);
        const platform::FolderResult result = state.Prepare();
        const platform::FolderResult updated =
            state.Update("rec", [](const FileText&) { return std::optional<std::string>("x\n"); });
        // The umask goes back before the first ASSERT, which would leave the function on failure
        // and pass the changed mask on to later tests.
        umask(old);
        ASSERT_TRUE(result.ok) << result.reason;
        ASSERT_TRUE(updated.ok) << updated.reason;
        for (const std::string& made : {top, top + "/b", folder})
            EXPECT_EQ(Mode(made), 0700u) << made;
        for (const std::string& file : {folder + "/rec", folder + "/.rec.lock"})
            EXPECT_EQ(Mode(file), 0600u) << file;
        EXPECT_TRUE(state.Prepare().ok);  // again, on the existing folder
        EXPECT_TRUE(state.Replace("rec", "x\n").ok);
    }
}

TEST_F(StateFolderTest, PrepareRefusesUnsafeFolders) {
    const std::string real = root + "/real";
    fs::create_directory(real);
    fs::permissions(real, fs::perms::owner_all);
    fs::create_directory_symlink(real, root + "/link");
    std::ofstream(root + "/file") << "x";
    fs::create_directory(root + "/open");
    fs::permissions(root + "/open", fs::perms::owner_all | fs::perms::group_write);
    struct Case {
        std::string folder;
        std::string reasonPart;
    };
    const Case cases[] = {
        {root + "/link", "is a link, not a folder"},
        {root + "/file", "not a folder"},
        {root + "/open", "other users"},
        {root + "/file/below", "cannot create " + root + "/file/below: " + std::strerror(ENOTDIR)},
        {"", "HOME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        ScopedEnvironment variables;
        variables.Unset("XDG_STATE_HOME");
        variables.Unset("HOME");
        const platform::FolderResult result = StateFolder(c.folder).Prepare();
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.reason.find(c.reasonPart), std::string::npos) << result.reason;
        EXPECT_FALSE(StateFolder(c.folder).Replace("f", "x").ok);
    }
    EXPECT_TRUE(StateFolder(real).Prepare().ok);
}

TEST_F(StateFolderTest, PrepareRefusesAnotherUsersFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    const std::string folder = root + "/theirs";
    fs::create_directory(folder);
    // The mode is already private, which leaves the owner as the only ground for the refusal.
    fs::permissions(folder, fs::perms::owner_all);
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    const platform::FolderResult result = StateFolder(folder).Prepare();
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.reason.find("another user"), std::string::npos) << result.reason;
}

TEST_F(StateFolderTest, ReplaceWritesAPrivateFileAndLeavesNothingElse) {
    StateFolder state(root + "/s");
    // No Prepare() goes before this: Replace() makes the missing folder itself.
    ASSERT_TRUE(state.Replace("rec", "first\n").ok);
    ASSERT_TRUE(state.Replace("rec", "second\n").ok);
    EXPECT_EQ(Mode(root + "/s/rec"), 0600u);
    // One entry after two replacements: neither a temporary file nor a lock file stays behind.
    EXPECT_EQ(Entries(root + "/s"), 1u);
    const FileText read = state.Read("rec");
    EXPECT_EQ(read.status, FileText::Status::kRead);
    EXPECT_EQ(read.text, "second\n");
    EXPECT_EQ(state.Read("absent").status, FileText::Status::kMissing);
}

// The process dies while the new file is being written: the file-size limit
// kills it at its first write beyond the old file's length, as a crash can.
TEST_F(StateFolderTest, ACrashWhileTheNewFileIsWrittenKeepsTheOldFile) {
    StateFolder state(root + "/s");
    ASSERT_TRUE(state.Replace("rec", "old\n").ok);
    const auto crashWhileWriting = [&] {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        const rlimit small{4, 4};
        setrlimit(RLIMIT_FSIZE, &small);
        state.Replace("rec", "a new text longer than the old\n");
        _exit(0);
    };
    EXPECT_EXIT(crashWhileWriting(), ::testing::KilledBySignal(SIGXFSZ), "");
    EXPECT_EQ(state.Read("rec").text, "old\n");
    ASSERT_TRUE(state.Replace("rec", "newer\n").ok);  // a leftover does not block the next
    EXPECT_EQ(state.Read("rec").text, "newer\n");
    ASSERT_EQ(Entries(root + "/s"), 2u);
    // The next change under the lock takes the leftover away, and nothing else.
    std::ofstream(root + "/s/.rec.keep") << "the user's";
    ASSERT_TRUE(state
                    .Update("rec",
                            [](const FileText& read) {
                                return std::optional<std::string>(read.text + "more\n");
                            })
                    .ok);
    EXPECT_EQ(state.Read("rec").text, "newer\nmore\n");
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(root + "/s"))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"rec", ".rec.lock", ".rec.keep"}));
}

TEST_F(StateFolderTest, AFailedRenameLeavesNoTemporaryFile) {
    StateFolder state(root + "/s");
    // A folder stands where the record goes, and a file cannot be renamed over a folder. The
    // failure therefore comes at the last step, when the temporary file has already been written.
    fs::create_directories(root + "/s/rec/inside");
    const platform::FolderResult result = state.Replace("rec", "x");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.reason.find("cannot replace"), std::string::npos) << result.reason;
    // The one entry is the folder rec itself.
    EXPECT_EQ(Entries(root + "/s"), 1u);
}

TEST_F(StateFolderTest, ReadRefusesWhatIsNotOurPlainFile) {
    StateFolder state(root + "/s");
    ASSERT_TRUE(state.Prepare().ok);
    std::ofstream(root + "/elsewhere") << "planted";
    fs::create_symlink(root + "/elsewhere", root + "/s/link");
    fs::create_directory(root + "/s/folder");
    ASSERT_EQ(mkfifo((root + "/s/fifo").c_str(), 0600), 0);
    // A record is a few lines: anything beyond a mebibyte is not ours.
    std::ofstream(root + "/s/largest") << std::string(1 << 20, 'x');
    std::ofstream(root + "/s/larger") << std::string((1 << 20) + 1, 'x');
    const struct {
        const char* name;
        const char* reason;
    } refused[] = {
        {"link", " is a link"},
        {"folder", " is not a state file"},
        {"fifo", " is not a state file"},
        {"larger", " is not a state file"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const FileText read = state.Read(c.name);
        EXPECT_EQ(read.status, FileText::Status::kUnreadable);
        EXPECT_EQ(read.reason, root + "/s/" + c.name + c.reason);
        EXPECT_TRUE(read.text.empty());
    }
    EXPECT_EQ(state.Read("largest").text.size(), size_t{1} << 20);
    // Read in pieces: a last piece of one byte is kept too.
    const std::string odd(4097, 'y');
    std::ofstream(root + "/s/odd") << odd;
    EXPECT_EQ(state.Read("odd").text, odd);
    // A good file is not read through a folder that Prepare() would refuse.
    std::ofstream(root + "/s/rec") << "ours";
    fs::create_directory_symlink(root + "/s", root + "/linked");
    const FileText throughLink = StateFolder(root + "/linked").Read("rec");
    EXPECT_EQ(throughLink.status, FileText::Status::kUnreadable);
    EXPECT_EQ(throughLink.reason, root + "/linked is a link, not a folder");
    fs::permissions(root + "/s", fs::perms::all);
    EXPECT_EQ(state.Read("rec").status, FileText::Status::kUnreadable);
    // A folder that is not there holds nothing, which is no trouble.
    std::ofstream(root + "/plain") << "x";
    for (const std::string& absent : {root + "/never", root + "/plain/below"}) {
        SCOPED_TRACE(absent);
        const FileText read = StateFolder(absent).Read("rec");
        EXPECT_EQ(read.status, FileText::Status::kMissing);
        EXPECT_TRUE(read.reason.empty());
    }
    fs::permissions(root + "/s", fs::perms::owner_all);
    EXPECT_EQ(state.Read("rec").status, FileText::Status::kRead);
    if (geteuid() == 0) {
        std::ofstream(root + "/s/theirs") << "x";
        ASSERT_EQ(chown((root + "/s/theirs").c_str(), 65534, 65534), 0);
        EXPECT_EQ(state.Read("theirs").status, FileText::Status::kUnreadable);
        EXPECT_EQ(state.Read("theirs").reason, root + "/s/theirs belongs to another user");
    }
}

// Whatever sits where the lock file goes, the change ends at once with the
// reason, or after the bounded wait for another holder, never in open() or a
// wait without end. The wait runs on a substituted clock.
TEST_F(StateFolderTest, TheLockRefusesStrangeFilesAndWaitsABoundedTime) {
    StateFolder state(root + "/s");
    ASSERT_TRUE(state.Prepare().ok);
    int slept = 0;
    state = StateFolder(root + "/s", platform::FolderOwner::Self(),
                        {300, [&](int ms) { slept += ms; }});
    const auto change = [](const FileText&) { return std::optional<std::string>("x\n"); };
    const std::string lock = root + "/s/.rec.lock";

    ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0);
    platform::FolderResult result = state.Update("rec", change);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.reason.find("not a regular file"), std::string::npos) << result.reason;
    fs::remove(lock);

    std::ofstream(root + "/elsewhere") << "";
    fs::create_symlink(root + "/elsewhere", lock);
    result = state.Update("rec", change);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, "cannot lock " + lock + ": it is a link");
    fs::remove(lock);
    EXPECT_EQ(slept, 0);

    // Another process's lock: an open file description of our own holds it.
    ASSERT_TRUE(state.Update("rec", change).ok);
    const int other = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    // The wait lasts the bound and less than one retry more, whether or not
    // the bound is a whole number of retries.
    for (const int bound : {300, 301}) {
        SCOPED_TRACE(bound);
        slept = 0;
        state = StateFolder(root + "/s", platform::FolderOwner::Self(),
                            {bound, [&](int ms) { slept += ms; }});
        result = state.Update("rec", change);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.reason.find("cannot lock"), std::string::npos) << result.reason;
        EXPECT_GE(slept, bound);
        EXPECT_LT(slept, bound + platform::LockFile::kRetryMs);
    }
    close(other);
    EXPECT_TRUE(state.Update("rec", change).ok);
    if (geteuid() == 0) {
        // A lock file of another user in root's own private folder is taken
        // back, not left to its maker.
        ASSERT_EQ(chown(lock.c_str(), 65534, 65534), 0);
        platform::LockFile taken;
        EXPECT_TRUE(taken.Take(lock, platform::FolderOwner{0, 0}, 0)) << taken.Problem();
        struct stat info {};
        ASSERT_EQ(stat(lock.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 0u);
    }
}

// A full disk ends the write with false, never in a loop or a false success.
TEST(StateFolderWrite, AFullDiskFailsTheWrite) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "no /dev/full here";
    EXPECT_FALSE(platform::WriteAll(full, "a record\n"));
    close(full);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    EXPECT_TRUE(platform::WriteAll(ends[1], "a record\n"));
    char back[16] = {};
    EXPECT_EQ(read(ends[0], back, sizeof back), 9);
    close(ends[0]);
    close(ends[1]);
}

// A run changes the record at every area of every radio: no change, read or
// refused lock may leave a descriptor open, or a shelf of radios runs out.
TEST_F(StateFolderTest, NothingLeavesADescriptorOpen) {
    const auto openDescriptors = [] {
        size_t n = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
        return n;
    };
    const bool inputOpen = fcntl(0, F_GETFD) != -1;
    StateFolder state(root + "/s", platform::FolderOwner::Self(), {0, [](int) {}});
    ASSERT_TRUE(state.Prepare().ok);
    const auto change = [](const FileText& file) {
        return std::optional<std::string>(file.text + "x\n");
    };
    const std::string lock = root + "/s/.rec.lock";
    const size_t before = openDescriptors();
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(state.Update("rec", change).ok);
        EXPECT_EQ(state.Read("rec").status, FileText::Status::kRead);
        EXPECT_EQ(state.Read("absent").status, FileText::Status::kMissing);
        { platform::LockFile neverTaken; }
    }
    // Refused locks: something strange in its place, and another holder.
    ASSERT_EQ(mkfifo((root + "/s/.fifo.lock").c_str(), 0600), 0);
    fs::create_directory(root + "/s/.folder.lock");
    const int other = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    for (int round = 0; round < 20; ++round) {
        EXPECT_FALSE(state.Update("fifo", change).ok);
        EXPECT_FALSE(state.Update("folder", change).ok);
        EXPECT_FALSE(state.Update("rec", change).ok);
    }
    close(other);
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(fcntl(0, F_GETFD) != -1, inputOpen) << "standard input closed";
}

// A root run for the user who called it through sudo keeps that user's
// folders and files theirs: made, written and locked for them.
TEST_F(StateFolderTest, RootKeepsTheInvokingUsersFilesTheirs) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to write for another user";
    const platform::FolderOwner user{65534, 65534};
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);  // the user reaches their home, as in /home
    const std::string home = root + "/home";
    fs::create_directory(home);
    ASSERT_EQ(chown(home.c_str(), user.uid, user.gid), 0);
    StateFolder state(home + "/.local/state/zq", user);
    ASSERT_TRUE(
        state.Update("rec", [](const FileText&) { return std::optional<std::string>("x\n"); }).ok);
    for (const std::string& path :
         {home + "/.local", home + "/.local/state", home + "/.local/state/zq",
          home + "/.local/state/zq/rec", home + "/.local/state/zq/.rec.lock"}) {
        SCOPED_TRACE(path);
        struct stat info {};
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, user.uid);
        EXPECT_EQ(info.st_gid, user.gid);
        EXPECT_EQ(info.st_mode & 077, 0u);
    }
    EXPECT_EQ(state.Read("rec").text, "x\n");
    // The same folder is refused as root's own.
    EXPECT_FALSE(StateFolder(home + "/.local/state/zq").Check().ok);
}

// A root run for an invoking user makes nothing behind a link the user
// planted, wherever on the way to the folder it stands and wherever it
// points; a link root made (as /home may be) is followed.
TEST_F(StateFolderTest, RootMakesNothingBehindALinkOfTheUsers) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to write for another user";
    const platform::FolderOwner user{65534, 65534};
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    const std::string vault = root + "/vault";    // only root may write here
    const std::string theirs = root + "/theirs";  // the user's own elsewhere
    for (const std::string& folder : {vault, theirs}) fs::create_directory(folder);
    ASSERT_EQ(chown(theirs.c_str(), user.uid, user.gid), 0);
    struct Case {
        const char* name;
        std::string link;    // below the home
        std::string target;  // where it points
        bool rootsLink;
    };
    const Case cases[] = {
        {".local to root's folder", ".local", vault, false},
        {"state to root's folder", ".local/state", vault, false},
        {"the program's folder to root's", ".local/state/zq", vault, false},
        {".local to the user's own folder", ".local", theirs, false},
        {"a link of root's", ".local", theirs, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string home = root + "/home" + std::to_string(n++);
        const std::string link = home + "/" + c.link;
        fs::create_directories(fs::path(link).parent_path());
        for (fs::path p = fs::path(link).parent_path(); p.string().size() >= home.size();
             p = p.parent_path())
            ASSERT_EQ(chown(p.c_str(), user.uid, user.gid), 0);
        fs::create_directory_symlink(c.target, link);
        if (!c.rootsLink) {
            ASSERT_EQ(lchown(link.c_str(), user.uid, user.gid), 0);
        }
        const StateFolder state(home + "/.local/state/zq", user);
        const platform::FolderResult result =
            state.Update("rec", [](const FileText&) { return std::optional<std::string>("x\n"); });
        EXPECT_EQ(Entries(vault), 0U);
        if (c.rootsLink) {
            EXPECT_TRUE(result.ok) << result.reason;
            EXPECT_EQ(state.Read("rec").text, "x\n");
            fs::remove_all(theirs + "/state");
        } else {
            EXPECT_FALSE(result.ok);
            EXPECT_NE(result.reason.find(link + " is a link"), std::string::npos) << result.reason;
            EXPECT_EQ(Entries(theirs), 0U);
        }
    }
}

// The owner's rights are the calling thread's alone and end with the scope:
// the thread that writes the user's record cannot write where only root may,
// while the radio's thread stays root.
TEST_F(StateFolderTest, TheOwnersRightsAreTheThreadsAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const std::string vault = root + "/vault";
    fs::create_directory(vault);
    const auto makes = [&](const std::string& name) {
        const int fd =
            open((vault + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) close(fd);
        return fd >= 0;
    };
    // Started before: a new thread would take its maker's ids.
    std::promise<void> go;
    std::future<bool> otherThread =
        std::async(std::launch::async, [&, started = go.get_future().share()] {
            started.wait();
            return makes("other-thread");
        });
    {
        const platform::OwnerFileAccess access(platform::FolderOwner{65534, 65534});
        EXPECT_TRUE(access.Ok());  // no early return: the other thread waits for the go
        EXPECT_FALSE(makes("as-user"));
        EXPECT_EQ(errno, EACCES);
        go.set_value();
        EXPECT_TRUE(otherThread.get());
    }
    EXPECT_TRUE(makes("after"));
    struct stat info {};
    ASSERT_EQ(stat((vault + "/after").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0U);
}

// Where the record is consulted: the session's folder, the default one under
// HOME when XDG_STATE_HOME moved the session's, and for root the folder of a
// user that sudo or pkexec names.
TEST(RecordFolderPlaces, EverySessionOfAUserFindsTheSameRecord) {
    const bool root = geteuid() == 0;
    platform::RecordFolder nobody;
    const bool haveNobody = platform::UserStateFolder(65534, nobody);
    struct Case {
        const char* name;
        const char* xdg;
        const char* sudo;
        const char* pkexec;
        std::vector<std::string> paths;
    };
    const std::string nobodys = haveNobody ? nobody.path : "";
    // A user whose home is not there (nobody's usually) has no place at all.
    std::vector<Case> cases = {
        {"a menu's window", nullptr, nullptr, nullptr, {"/h/.local/state/zq5310-update"}},
        {"a shell with XDG_STATE_HOME",
         "/x",
         nullptr,
         nullptr,
         {"/x/zq5310-update", "/h/.local/state/zq5310-update"}},
        {"XDG_STATE_HOME at the default",
         "/h/.local/state",
         nullptr,
         nullptr,
         {"/h/.local/state/zq5310-update"}},
        {"a relative XDG_STATE_HOME", "rel", nullptr, nullptr, {"/h/.local/state/zq5310-update"}},
        {"a SUDO_UID of root", nullptr, "0", nullptr, {"/h/.local/state/zq5310-update"}},
        {"a SUDO_UID that is no number",
         nullptr,
         "65534x",
         nullptr,
         {"/h/.local/state/zq5310-update"}},
    };
    if (haveNobody) {
        const std::vector<std::string> withNobody =
            root ? std::vector<std::string>{"/h/.local/state/zq5310-update", nobodys}
                 : std::vector<std::string>{"/h/.local/state/zq5310-update"};
        cases.push_back({"sudo", nullptr, "65534", nullptr, withNobody});
        cases.push_back({"pkexec", nullptr, nullptr, "65534", withNobody});
    }
    ScopedEnvironment home;
    home.Set("HOME", "/h");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment variables;
        variables.Put("XDG_STATE_HOME", c.xdg);
        variables.Put("SUDO_UID", c.sudo);
        variables.Put("PKEXEC_UID", c.pkexec);
        std::vector<std::string> paths;
        for (const platform::RecordFolder& place : platform::RecordFolders()) {
            paths.push_back(place.path);
            EXPECT_EQ(place.owner.uid, place.path == nobodys ? 65534u : geteuid()) << place.path;
        }
        EXPECT_EQ(paths, c.paths);
    }
}

// Root learns who called it from SUDO_UID, then PKEXEC_UID: a plain decimal
// uid other than root's and the unknown uid, whatever errno held before.
TEST(RecordFolderPlaces, TheInvokingUserIsAPlainDecimalUid) {
    struct Case {
        const char* sudo;
        const char* pkexec;
        uid_t uid;
    };
    const Case cases[] = {
        {"1000", nullptr, 1000},
        {"9", nullptr, 9},
        {"19", nullptr, 19},
        {"4294967294", nullptr, 4294967294u},
        {"4294967295", nullptr, 0},  // (uid_t)-1, no user
        {"99999999999", nullptr, 0},
        {"99999999999999999999999", nullptr, 0},
        {"0", nullptr, 0},
        {"01", nullptr, 0},
        {"", nullptr, 0},
        {"-5", nullptr, 0},
        {"12x", nullptr, 0},
        {" 12", nullptr, 0},
        {nullptr, "1001", 1001},
        {"0", "1001", 1001},
        {"junk", "1001", 1001},
        {"1000", "1001", 1000},
        {nullptr, nullptr, 0},
    };
    const bool root = geteuid() == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sudo ? c.sudo : "-") + " / " + (c.pkexec ? c.pkexec : "-"));
        ScopedEnvironment sudo;
        sudo.Put("SUDO_UID", c.sudo);
        ScopedEnvironment pkexec;
        pkexec.Put("PKEXEC_UID", c.pkexec);
        errno = ERANGE;
        EXPECT_EQ(platform::InvokingUser(), root ? c.uid : 0u);
    }
}

// A user's record is under the home the user database gives, for that user,
// and there is none for a uid nobody has.
TEST(RecordFolderPlaces, AUsersFolderIsUnderTheirHome) {
    const passwd* rootEntry = getpwuid(0);
    ASSERT_NE(rootEntry, nullptr);
    const std::string rootHome = rootEntry->pw_dir;
    platform::RecordFolder place;
    if (fs::is_directory(rootHome)) {
        ASSERT_TRUE(platform::UserStateFolder(0, place));
        EXPECT_EQ(place.path, rootHome + "/.local/state/zq5310-update");
        EXPECT_EQ(place.owner.uid, 0u);
        EXPECT_EQ(place.owner.gid, rootEntry->pw_gid);
    }
    constexpr uid_t kNoSuchUser = 4000000000u;
    if (getpwuid(kNoSuchUser) == nullptr) {
        EXPECT_FALSE(platform::UserStateFolder(kNoSuchUser, place));
    }
    for (const uid_t uid : {65534u, 1u, 2u}) {
        const passwd* entry = getpwuid(uid);
        if (entry == nullptr || fs::exists(entry->pw_dir)) continue;
        SCOPED_TRACE(uid);
        EXPECT_FALSE(platform::UserStateFolder(uid, place)) << "a home that is not there";
    }
}

// Without HOME the session's place is the only one, and without either the
// one place is empty, so that a change fails with its reason instead of
// going nowhere.
TEST(RecordFolderPlaces, WithoutAHomeTheRecordStillHasAPlace) {
    ScopedEnvironment sudo;
    sudo.Put("SUDO_UID", nullptr);
    ScopedEnvironment pkexec;
    pkexec.Put("PKEXEC_UID", nullptr);
    ScopedEnvironment home;
    home.Put("HOME", nullptr);
    {
        ScopedEnvironment xdg;
        xdg.Put("XDG_STATE_HOME", "/x");
        const std::vector<platform::RecordFolder> places = platform::RecordFolders();
        ASSERT_EQ(places.size(), 1u);
        EXPECT_EQ(places[0].path, "/x/zq5310-update");
    }
    ScopedEnvironment xdg;
    xdg.Put("XDG_STATE_HOME", nullptr);
    const std::vector<platform::RecordFolder> places = platform::RecordFolders();
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].path, "");
    EXPECT_FALSE(
        StateFolder(places[0].path, places[0].owner)
            .Update("rec", [](const FileText&) { return std::optional<std::string>("x\n"); })
            .ok);
}

}  // namespace
