/*
 * Checks the lock that keeps a second main window from starting in the same session. The name is
 * derived from the runtime folder, and whoever takes that name first holds the lock until the
 * object or its process is gone. The last test uses a real child process, since a killed process
 * runs no destructor.
 */
#include "app/ui/single_instance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace brisquel {
namespace {

// A name of this test process alone, so a main window that happens to run stays untouched.
std::string testName(const char* suffix) {
    return "brisquel-lock-test-" + std::to_string(::getpid()) + "-" + suffix;
}

// One copy per user session: the same runtime folder gives the same name, another one (or
// none) another name.
TEST(SingleInstance, TheNameFollowsTheSessionsRuntimeFolder) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied, because the pointer from getenv may no longer be valid once setenv changes the
    // variable.
    const std::string before = saved != nullptr ? saved : "";
    setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    const std::string session = SingleInstanceLock::nameForCurrentUser();
    EXPECT_EQ(SingleInstanceLock::nameForCurrentUser(), session);
    setenv("XDG_RUNTIME_DIR", "/tmp/brisquel-test-runtime", 1);
    const std::string other = SingleInstanceLock::nameForCurrentUser();
    unsetenv("XDG_RUNTIME_DIR");
    const std::string none = SingleInstanceLock::nameForCurrentUser();
    EXPECT_NE(session, other);
    EXPECT_NE(session, none);
    // Without a runtime folder the user id alone makes the name.
    EXPECT_EQ(none, "brisquel-main-window-" + std::to_string(::getuid()));
    // If the variable was not set at the start, the unsetenv above has already restored that
    // state.
    if (saved != nullptr) {
        setenv("XDG_RUNTIME_DIR", before.c_str(), 1);
    }
}

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstGoes) {
    const std::string name = testName("a");
    // Held through a pointer so that the test can release the lock in the middle of the scope.
    auto first = std::make_unique<SingleInstanceLock>(name);
    ASSERT_TRUE(first->held());
    {
        SingleInstanceLock second(name);
        EXPECT_FALSE(second.held());
        // busy() tells a refusal by another holder apart from merely not holding the lock.
        EXPECT_TRUE(second.busy());
    }
    first.reset();
    SingleInstanceLock third(name);
    EXPECT_TRUE(third.held());
}

TEST(SingleInstance, DifferentNamesDoNotMeet) {
    SingleInstanceLock a(testName("b"));
    SingleInstanceLock b(testName("c"));
    EXPECT_TRUE(a.held());
    EXPECT_TRUE(b.held());
}

TEST(SingleInstance, KilledHolderLeavesNothingBehind) {
    const std::string name = testName("d");
    // The child reports through the pipe when it has tried the lock. Without that, the parent
    // could ask for the name first.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The lock has to live until the process is killed, so the child waits inside this block
        // and does not return into the test runner.
        SingleInstanceLock lock(name);
        const char flag = lock.held() ? '1' : '0';
        [[maybe_unused]] ssize_t n = ::write(ready[1], &flag, 1);
        ::pause();
        ::_exit(0);
    }
    char flag = 0;
    // Blocks until the child has written its flag.
    ASSERT_EQ(::read(ready[0], &flag, 1), 1);
    EXPECT_EQ(flag, '1');
    EXPECT_FALSE(SingleInstanceLock(name).held()) << "the child holds it";
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The waitpid before this makes sure that the child has ended, so its hold on the name is gone
    // when the parent asks again.
    EXPECT_TRUE(SingleInstanceLock(name).held()) << "a killed holder frees the name";
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
}  // namespace brisquel
