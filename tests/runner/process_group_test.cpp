#include "runner/process_group.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "runner/child_spawn.h"
#include "runner/pidfd.h"
#include "tests/support/processes.h"

namespace kovrel::runner {
namespace {

using namespace testing;

// A program started in a process group of its own, its standard output a pipe the test reads; killed with its
// group should a test leave it running.
class GroupLeader {
  public:
    GroupLeader(const std::string& program, const std::string& script) {
        int output[2] = {-1, -1};
        if (::pipe2(output, O_CLOEXEC) != 0) {
            return;
        }
        pid_ = ChildSpawn({"sh", "-c", script}).program(program).copy(STDOUT_FILENO, output[1]).start();
        ::close(output[1]);
        output_ = output[0];
        pidfd_ = pid_ > 0 ? ::pidfd_open(pid_, 0) : -1;
    }
    ~GroupLeader() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            wait_for_end(hang_guard_ms);
        }
        ::close(output_);
        ::close(pidfd_);
    }
    GroupLeader(const GroupLeader&) = delete;
    GroupLeader& operator=(const GroupLeader&) = delete;

    pid_t pid() const { return pid_; }
    // The first line the program writes; empty when it writes none.
    std::string first_line() const {
        std::string line;
        char c = '\0';
        while (::read(output_, &c, 1) == 1 && c != '\n') {
            line.push_back(c);
        }
        return line;
    }
    // The signal that ended the program, once it has ended within `timeout_ms`; 0 otherwise.
    int wait_for_end(int timeout_ms) {
        pollfd watch{pidfd_, POLLIN, 0};
        int status = 0;
        if (pid_ <= 0 || ::poll(&watch, 1, timeout_ms) != 1 || ::waitpid(pid_, &status, 0) != pid_) {
            return 0;
        }
        pid_ = 0;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

  private:
    pid_t pid_ = 0;
    int output_ = -1;
    int pidfd_ = -1;
};

struct GroupStopCase {
    const char* name;
    const char* prologue;   // how the group takes a SIGTERM
    const char* proc_root;  // where its members are listed
    int grace_ms;           // long where the SIGTERM must do, short where the SIGKILL must
    int ending_signal;
};

class EndGroup : public ::testing::TestWithParam<GroupStopCase> {};

// The shell and the child it left in the background end, each by the signal the row names.
TEST_P(EndGroup, EndsEveryMember) {
    GroupLeader shell("/bin/sh", std::string(GetParam().prologue) + "sleep 100 & echo started; wait");
    ASSERT_GT(shell.pid(), 0);
    ASSERT_EQ(shell.first_line(), "started");
    const pid_t group = shell.pid();

    end_group(group, {.grace_ms = GetParam().grace_ms, .proc_root = GetParam().proc_root});
    EXPECT_EQ(shell.wait_for_end(hang_guard_ms), GetParam().ending_signal);
    // A signal sent is not yet a process ended: the background child may take a moment to go.
    EXPECT_TRUE(wait_for_group_end(group, hang_guard_ms));
}

INSTANTIATE_TEST_SUITE_P(
    Groups, EndGroup,
    ::testing::Values(GroupStopCase{"EndsOnTerm", "", default_proc_root, hang_guard_ms, SIGTERM},
                      GroupStopCase{"IgnoresTerm", "trap '' TERM; ", default_proc_root, 100, SIGKILL},
                      // Without /proc no member can be seen to end: the SIGKILL comes all the same.
                      GroupStopCase{"IgnoresTermWithoutProc", "trap '' TERM; ", "/nonexistent/proc", 100, SIGKILL}),
    ParamName{});

// The command name in /proc/PID/stat may hold anything, a ')' and what looks like the fields after it too.
TEST(ProcessListTest, ReadsTheFieldsAfterACommandNameThatLooksLikeThem) {
    const TempDir dir;
    const std::string program = dir.file("sh) Z 1 1 (");
    std::filesystem::create_symlink("/bin/sh", program);
    GroupLeader leader(program, "echo started; sleep 100; :");  // not the last command: the shell itself waits
    ASSERT_GT(leader.pid(), 0);
    ASSERT_EQ(leader.first_line(), "started");

    ProcessStat found;
    ProcessList list;
    for (ProcessStat process; list.next(process);) {
        if (process.pid == leader.pid()) {
            found = process;
        }
    }
    EXPECT_EQ(found.pid, leader.pid());
    EXPECT_TRUE(found.runs());
    EXPECT_EQ(found.ppid, ::getpid());
    EXPECT_EQ(found.pgrp, leader.pid());
    EXPECT_EQ(running_member(leader.pid()), leader.pid());
}

}  // namespace
}  // namespace kovrel::runner
