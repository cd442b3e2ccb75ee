// Where the program keeps what must outlast a start, and the two file helpers that put it
// there: folders made private, and new files that never take an existing name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_io.h"
#include "platform/folders.h"
#include "support/temp_folder.h"

namespace brisquel {
namespace {

// Sets up environment variables, folders and files, and checks what the state folder lookup and
// the two file helpers make of them. Permission bits are read back from the file system rather
// than taken from return values. The tests for new files first fix the order of names for one
// caller, then let many threads compete for the same name in one folder.
void setOrUnset(const char* name, const std::optional<std::string>& value) {
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. If
// stat fails, the zeroed struct gives 0.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(StateFolder, FollowsXdgStateHomeElseTheHomeFolder) {
    // An unset optional and an empty string are separate cases: the first removes the variable,
    // the second sets it to nothing. The table expects both to be passed over, and a relative
    // XDG_STATE_HOME as well.
    struct Case {
        std::optional<std::string> xdgStateHome;
        std::optional<std::string> home;
        std::string folder;
    };
    const struct passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    // The path is copied because getpwuid() returns storage that a later call may overwrite.
    const std::string accountHome = account->pw_dir;
    const Case cases[] = {
        {"/x/state", "/h", "/x/state/brisquel/"},
        {"/x/state/", "/h", "/x/state/brisquel/"},
        {"", "/h", "/h/.local/state/brisquel/"},
        {"relative/state", "/h", "/h/.local/state/brisquel/"},
        {std::nullopt, "/h/", "/h/.local/state/brisquel/"},
        {std::nullopt, "", accountHome + "/.local/state/brisquel/"},
        {std::nullopt, std::nullopt, accountHome + "/.local/state/brisquel/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xdgStateHome.value_or("(unset)") + ", HOME " + c.home.value_or("(unset)"));
        setOrUnset("XDG_STATE_HOME", c.xdgStateHome);
        setOrUnset("HOME", c.home);
        EXPECT_EQ(stateFolder(), c.folder);
    }
}

TEST(MakeFolders, MakesWhatIsMissingAndLeavesWhatIsThere) {
    const testing::TempFolder temp;
    const std::string there = temp.path("there");
    ASSERT_EQ(mkdir(there.c_str(), 0755), 0);
    // umask() returns the mask it replaces, which is kept so that the last line can put it back
    // for the tests that follow.
    const mode_t mask = umask(022);
    std::string error;
    // The doubled and trailing slashes must not count as folders with empty names. The requested
    // 0700 applies to the three new folders, while the existing one keeps its 0755.
    EXPECT_TRUE(makeFolders(there + "/a//b/c/", 0700, error)) << error;
    EXPECT_EQ(modeOf(there), 0755u);
    for (const char* made : {"/a", "/a/b", "/a/b/c"}) {
        EXPECT_EQ(modeOf(there + made), 0700u) << made;
    }
    EXPECT_TRUE(makeFolders(there + "/a/b/c", 0700, error)) << error;  // all there already

    const std::string file = temp.path("file");
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // next call.
    std::ofstream(file) << "x";
    EXPECT_FALSE(makeFolders(file + "/below", 0700, error));
    // The error names the part of the path that is in the way, not the folder that was asked for
    // below it.
    EXPECT_EQ(error, "cannot make the folder " + file + ": Not a directory");
    umask(mask);
}

TEST(CreateNewFile, TakesTheFirstFreeNameAndNeverAnExistingOne) {
    const testing::TempFolder temp;
    const std::string folder = temp.folder();
    // This file leaves a gap in the numbering: the four calls must give run, run-2, run-4 and
    // run-5.
    std::ofstream(folder + "run-3.json") << "kept";
    std::vector<std::string> made;
    std::string error;
    for (int i = 0; i < 4; ++i) {
        std::string path;
        ASSERT_TRUE(createNewFile(folder, "run", "json", path, error)) << error;
        made.push_back(path);
    }
    EXPECT_EQ(made, (std::vector<std::string>{folder + "run.json", folder + "run-2.json",
                                              folder + "run-4.json", folder + "run-5.json"}));
    for (const std::string& path : made) {
        EXPECT_EQ(std::filesystem::file_size(path), 0u);
        EXPECT_EQ(modeOf(path), 0600u);
    }
    std::ifstream in(folder + "run-3.json");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "kept");

    std::string path;
    // A missing folder must end in an error at the first name instead of moving on to further
    // numbers.
    EXPECT_FALSE(createNewFile(folder + "missing/", "run", "json", path, error));
    EXPECT_NE(error.find(folder + "missing/run.json: No such file or directory"), std::string::npos)
        << error;
}

// Runs that end together each get a file of their own.
TEST(CreateNewFile, CallersAtTheSameMomentGetFilesOfTheirOwn) {
    const testing::TempFolder temp;
    constexpr int Callers = 16;
    std::vector<std::string> paths(Callers);
    std::vector<std::thread> threads;
    for (int i = 0; i < Callers; ++i) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // its own element of a vector sized beforehand, so no lock is needed.
        threads.emplace_back([&, i] {
            std::string error;
            createNewFile(temp.folder(), "run", "json", paths[static_cast<size_t>(i)], error);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const std::set<std::string> distinct(paths.begin(), paths.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(Callers));
    // A failed call could leave its path empty, and a single empty path would still count as
    // distinct, so it is ruled out separately.
    EXPECT_EQ(distinct.count(""), 0u);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(temp.folder())) {
        ++files;
    }
    EXPECT_EQ(files, static_cast<size_t>(Callers));
}

}  // namespace
}  // namespace brisquel
