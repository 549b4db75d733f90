/*
 * Starts real shell children through the ChildSpawn builder and judges them from outside, by their
 * exit status, by the file their output went to and by /proc. A pid from start() goes to
 * exit_status_of, which waits for the child, so a test reads the output file only once the shell
 * has finished writing it. Where no child can be started, start() has to give 0 and there is
 * nothing to wait for.
 */
#include "runner/child_spawn.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/rows.h"
#include "tests/support/temp_dir.h"

namespace kovrel::runner {
namespace {

using test_support::ParamName;
using test_support::PrintTo;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// The exit status of a child that has been started; -1 when it was not.
int exit_status_of(pid_t pid) {
    // A child ended by a signal is given the way a shell reports it: SIGKILL, number 9, reads as
    // 137, so it cannot pass for an exit with 0.
    int status = 0;
    // The pid is checked first because waitpid takes 0 and negative values as "any child" of some
    // set, and would wait for the wrong one.
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ChildSpawn, TheChildGetsItsFolderItsDescriptorsAndItsEnvironment) {
    const TempDir dir;
    std::filesystem::create_directory(dir.path() / "work");
    write_file(dir.file("in"), "from the input file\n");
    const std::string out = dir.file("out");

    // HOME is left out of the list, so "${HOME-no home}" shows that the list replaces the
    // inherited environment instead of adding to it. PATH has to be in it for the shell to find
    // cat. Standard error shares the output file, so one read sees all three commands in order.
    const pid_t pid = ChildSpawn({"sh", "-c", "pwd; cat; echo \"$ONLY\" \"${HOME-no home}\" >&2"})
                          .folder(dir.file("work"))
                          .open(STDIN_FILENO, dir.file("in"), O_RDONLY)
                          .open(STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_EXCL)
                          .copy(STDERR_FILENO, STDOUT_FILENO)
                          .environment({"ONLY=this", "PATH=/usr/bin:/bin"})
                          .start();

    ASSERT_EQ(exit_status_of(pid), 0);
    EXPECT_EQ(read_file(out), dir.file("work") + "\nfrom the input file\nthis no home\n");
}

// A descriptor Kovrel made without O_CLOEXEC (another thread's, a library's) is none of the child's business.
TEST(ChildSpawn, NoneOfKovrelsOtherDescriptorsReachTheChild) {
    const TempDir dir;
    const int leaky = ::open(dir.file("leaky").c_str(), O_WRONLY | O_CREAT, 0600);
    // A number up to 2 would prove nothing, since those descriptors are the child's own standard
    // ones.
    ASSERT_GT(leaky, STDERR_FILENO);
    const std::string command = "[ ! -e /proc/self/fd/" + std::to_string(leaky) + " ]";

    EXPECT_EQ(exit_status_of(ChildSpawn({"sh", "-c", command}).start()), 0);
    ::close(leaky);
}

class ChildGroups : public ::testing::TestWithParam<ChildGroup> {};

// "pid group session" of the child, from /proc: the leader of a group of its own in Kovrel's session, or of a
// session of its own.
TEST_P(ChildGroups, TheChildLeadsAGroupOrASessionOfItsOwn) {
    const TempDir dir;
    const std::string out = dir.file("out");

    const pid_t pid = ChildSpawn({"sh", "-c", "cut -d' ' -f1,5,6 /proc/$$/stat"})
                          .group(GetParam())
                          .open(STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_EXCL)
                          .start();

    ASSERT_EQ(exit_status_of(pid), 0);
    // A session leader's session id is its own pid; a child that only leads a group stays in the
    // session of the test.
    const pid_t session = GetParam() == ChildGroup::own_session ? pid : ::getsid(0);
    // With a child 1234 started from session 1000, own_group gives "1234 1234 1000" and
    // own_session gives "1234 1234 1234".
    EXPECT_EQ(read_file(out), std::to_string(pid) + " " + std::to_string(pid) + " " + std::to_string(session) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Groups, ChildGroups, ::testing::Values(ChildGroup::own_group, ChildGroup::own_session),
                         [](const ::testing::TestParamInfo<ChildGroup>& row) {
                             return row.param == ChildGroup::own_group ? "OwnGroup" : "OwnSession";
                         });

struct NotStartedCase {
    std::string name;
    std::vector<std::string> argv;
    std::string program;
    std::string folder;
};

class NotStarted : public ::testing::TestWithParam<NotStartedCase> {};

TEST_P(NotStarted, IsNoChild) {
    ChildSpawn spawn(GetParam().argv);
    // An empty field leaves that setting of the builder untouched, so a row fails only for the
    // reason it names.
    if (!GetParam().program.empty()) {
        spawn.program(GetParam().program);
    }
    if (!GetParam().folder.empty()) {
        spawn.folder(GetParam().folder);
    }
    EXPECT_EQ(spawn.start(), 0);
}

// MissingShell has an argv[0] that can be found in PATH; it fails because the file to run is taken
// from program() instead.
INSTANTIATE_TEST_SUITE_P(Cases, NotStarted,
                         ::testing::Values(NotStartedCase{"NoArguments", {}, "", ""},
                                           NotStartedCase{"MissingProgram", {"/nonexistent/program"}, "", ""},
                                           NotStartedCase{"NotInPath", {"kovrel-no-such-program"}, "", ""},
                                           NotStartedCase{"MissingShell", {"sh", "-c", "true"}, "/nonexistent/sh", ""},
                                           NotStartedCase{"MissingFolder", {"true"}, "", "/nonexistent/folder"}),
                         ParamName());

}  // namespace
}  // namespace kovrel::runner
