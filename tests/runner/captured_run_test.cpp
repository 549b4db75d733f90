#include "runner/captured_run.h"
#include "runner/ffprobe.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/processes.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kovrel::runner {
namespace {

TEST(CapturedRun, KeepsTheOutputUpToItsCapAndTheExit) {
    const CapturedRun run = run_captured({"sh", "-c", "printf abcdef; printf gh >&2; exit 3"}, 10000, 7);
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.ended);
    ASSERT_TRUE(WIFEXITED(run.wait_status));
    EXPECT_EQ(WEXITSTATUS(run.wait_status), 3);
    EXPECT_EQ(run.output, "abcdefg");
}

// A program that cannot be run is told from one that ran and said nothing, or was stopped before it did.
TEST(CapturedRun, AProgramThatCannotRunIsNotStarted) {
    const CapturedRun missing = run_captured({"/nonexistent/program"}, 10000, 1024);
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.ended);
    const CapturedRun silent = run_captured({"sh", "-c", "sleep 60"}, 100, 1024);
    EXPECT_TRUE(silent.started);
    EXPECT_FALSE(silent.ended);
    EXPECT_EQ(silent.output, "");
}

// An answer to be parsed keeps none of the program's complaints; nor does the program get any input.
TEST(CapturedRun, DroppedErrorsLeaveTheOutputAlone) {
    const CapturedRun run = run_captured({"sh", "-c", "printf out; printf err >&2; cat; printf put"}, 10000, 1024, -1,
                                         CapturedErrors::dropped);
    EXPECT_TRUE(run.ended);
    ASSERT_TRUE(WIFEXITED(run.wait_status));
    EXPECT_EQ(WEXITSTATUS(run.wait_status), 0);
    EXPECT_EQ(run.output, "output");
}

// The window closing stops a long read at once, and nothing the program started is left.
TEST(CapturedRun, ACancelStopsTheProgramAndAllItStarted) {
    test_support::TempDir dir;
    const std::string group_file = dir.file("group");
    const int cancel = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(cancel, 0);
    std::thread closing([&] {
        while (test_support::read_file(group_file).empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const uint64_t one = 1;
        ASSERT_EQ(::write(cancel, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    });
    const CapturedRun run = run_captured(
        {"sh", "-c", "sleep 60 & cut -d' ' -f5 /proc/$$/stat > \"$0\"; sleep 60", group_file}, 120000, 1024, cancel);
    closing.join();
    ::close(cancel);
    EXPECT_FALSE(run.ended);
    const pid_t group = static_cast<pid_t>(std::stol(test_support::read_file(group_file)));
    // Killed, they still take a moment to go.
    EXPECT_TRUE(testing::ProcessSet().wait_until_ended({group}, testing::hang_guard_ms));
}

// Without ffprobe in PATH there is no answer at all, rather than the answer of a program that cannot run.
TEST(AskFfprobe, IsNothingWhenFfprobeIsNotInstalled) {
    const test_support::TempDir empty;
    const test_support::ScopedEnv path("PATH", empty.path().string());
    EXPECT_FALSE(ask_ffprobe({"-version"}, 10000, 1024).has_value());
}

}  // namespace
}  // namespace kovrel::runner
