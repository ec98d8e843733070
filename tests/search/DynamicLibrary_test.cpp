/*
 * Loads copies of a test library under several names to pin down the search order. A plain name is
 * looked for beside the executable, then in an installed folder given relative to it, then by the
 * system's search; a relative path with a slash is refused. LoadedAs() tells which copy was taken.
 */
#include "platform/DynamicLibrary.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string kFakeFile = fs::path(FAKE_USBFIND).filename().string();

TEST(DynamicLibrary, ExecutableFolderIsWhereThisTestRuns) {
    // Both sides are made canonical, so a symbolic link on the way does not matter.
    EXPECT_EQ(fs::canonical(platform::ExecutableFolder()), fs::canonical(ZQ_BIN_DIR));
}

TEST(DynamicLibrary, PlainNameIsTakenFromBesideTheExecutableByAbsolutePath) {
    platform::DynamicLibrary library;
    ASSERT_TRUE(library.Open(kFakeFile));
    EXPECT_EQ(library.LoadedAs(), platform::ExecutableFolder() + "/" + kFakeFile);
    EXPECT_NE(library.Symbol("OpenDll"), nullptr);
    EXPECT_EQ(library.Symbol("NoSuchFunction"), nullptr);
    library.Close();
    EXPECT_FALSE(library.IsOpen());
    EXPECT_EQ(library.Symbol("OpenDll"), nullptr);
    EXPECT_EQ(library.LoadedAs(), "");
}

TEST(DynamicLibrary, PlainNameIsTakenFromTheInstalledFolderWhenNotBesideTheExecutable) {
    char pattern[] = "/tmp/zq_dynlib_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    // One copy has a name found nowhere else, the other shares its name with the file beside the
    // executable, so the two places compete.
    fs::copy_file(FAKE_USBFIND, folder / "libZqInstalledOnly.so");
    fs::copy_file(FAKE_USBFIND, folder / kFakeFile);
    // Worked out from the names alone: from /b/bin, the folder /tmp/x becomes ../../tmp/x.
    const std::string relative =
        fs::path(folder).lexically_relative(platform::ExecutableFolder()).string();

    platform::DynamicLibrary library;
    ASSERT_TRUE(library.Open("libZqInstalledOnly.so", relative));
    EXPECT_EQ(library.LoadedAs(), (folder / "libZqInstalledOnly.so").string());
    EXPECT_NE(library.Symbol("OpenDll"), nullptr);
    // The build tree's copy beside the executable goes first.
    ASSERT_TRUE(library.Open(kFakeFile, relative));
    EXPECT_EQ(library.LoadedAs(), platform::ExecutableFolder() + "/" + kFakeFile);
    // Without the folder, only the system's search is left, which has no such library.
    EXPECT_FALSE(library.Open("libZqInstalledOnly.so"));

    library.Close();
    fs::remove_all(folder);
}

TEST(DynamicLibrary, PlainNameFallsBackToTheSystemSearch) {
    platform::DynamicLibrary library;
    ASSERT_TRUE(library.Open("libc.so.6"));
    EXPECT_EQ(library.LoadedAs(), "libc.so.6");
}

TEST(DynamicLibrary, WorkingDirectoryIsNeverSearched) {
    char pattern[] = "/tmp/zq_dynlib_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    fs::copy_file(FAKE_USBFIND, folder / "libZqOnlyInWorkingDir.so");
    const fs::path previous = fs::current_path();
    fs::current_path(folder);

    platform::DynamicLibrary library;
    EXPECT_FALSE(library.Open("libZqOnlyInWorkingDir.so"));
    EXPECT_FALSE(library.Open("./libZqOnlyInWorkingDir.so"));
    // This path does lead to the file from the working directory, so it is refused for being
    // relative.
    EXPECT_FALSE(library.Open("../" + folder.filename().string() + "/libZqOnlyInWorkingDir.so"));
    EXPECT_FALSE(library.Open(""));
    EXPECT_FALSE(library.IsOpen());
    // The same copy opens by its absolute path, so the refusals above were not due to the file.
    EXPECT_TRUE(library.Open((folder / "libZqOnlyInWorkingDir.so").string()));

    library.Close();
    fs::current_path(previous);
    fs::remove_all(folder);
}

TEST(DynamicLibrary, MissingFileLeavesNothingOpen) {
    platform::DynamicLibrary library;
    ASSERT_TRUE(library.Open(FAKE_USBFIND));
    // A failed Open() still closes the library opened before it.
    EXPECT_FALSE(library.Open("/nonexistent/libNothing.so"));
    EXPECT_FALSE(library.IsOpen());
    EXPECT_FALSE(library.Open("libZqNoSuchLibrary.so"));
}

}  // namespace
