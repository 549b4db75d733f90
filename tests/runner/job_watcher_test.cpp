#include "runner/job_watcher.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "core/passes.h"
#include "runner/job_run.h"
#include "tests/support/processes.h"
#include "tests/support/rows.h"

namespace kovrel::runner {
namespace {

using test_support::PrintTo;

using namespace testing;

struct LeftFileCase {
    const char* name;
    TemporaryFileRule rule;
    bool written;  // changed after the snapshot, as by the pass
    bool kept;
};

class WatcherLeftFile : public ::testing::TestWithParam<LeftFileCase> {};

// What the watcher does with frameno.avi once Kovrel has gone: never remove a file the job did not write.
TEST_P(WatcherLeftFile, IsRemovedOnlyWhenTheJobMadeIt) {
    const TempDir dir;
    const std::string path = dir.file("frameno.avi");
    test_support::write_file(path, "the user's own\n");
    const FileSnapshot before = snapshot_file(path);
    if (GetParam().written) {
        std::ofstream(path, std::ios::app) << "and the pass's\n";
    }
    {
        JobWatcher watcher(EncoderProcess::default_stop_grace_ms);
        watcher.watch_temporary_file(path, GetParam().rule, before);
    }  // as Kovrel's end closes: the watcher cleans up, and is reaped
    EXPECT_EQ(std::filesystem::exists(path), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Rules, WatcherLeftFile,
                         ::testing::Values(LeftFileCase{"UnwrittenIsKept", TemporaryFileRule::if_written, false, true},
                                           LeftFileCase{"WrittenIsRemoved", TemporaryFileRule::if_written, true, false},
                                           LeftFileCase{"AlwaysIsRemoved", TemporaryFileRule::always, false, false}),
                         ParamName{});

// Runs a three-pass job with today's forms as the window does, its console a pty that this process holds, so each
// pass's shell leads a session of its own on it. Runs in a child of the test, which never returns.
[[noreturn]] void run_console_job(const TempDir& dir, const std::string& encoder, int stop_grace_ms) {
    const int log = ::open(dir.file(".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0 || ::dup2(log, STDERR_FILENO) < 0 || ::chdir(dir.path().c_str()) != 0 ||
        ::setenv("XDG_RUNTIME_DIR", dir.file("runtime").c_str(), 1) != 0) {
        ::_exit(2);
    }
    core::EncodeSettings settings;
    settings.mencoder_exe = encoder;
    settings.srcfile = "in.avi";
    settings.destfile = "out.avi";
    settings.autopass = core::passes::three;
    TestPty pty;
    const std::unique_ptr<ReplyPort> port = ReplyPort::create();
    RunMessage message;
    const Console console{pty.slave_path()};
    core::StringSink out;
    EncoderProcess process(*port, message, stop_grace_ms);
    JobRun run(process, console, out, out);
    JobInputs inputs;
    inputs.facts.forms = core::EncoderForms::current;
    if (!run.prepare(settings, inputs)) {
        for (RunEvent event = run.begin(); event.kind == RunEvent::Kind::pass_started;) {
            event = run.complete(*wait_for_message(*port));
        }
    }
    ::_exit(0);
}

struct KilledWindowCase {
    const char* name;
    size_t killed_pass;
    const char* traps;  // what the encoder's shell ignores
    int stop_grace_ms;
};

class KilledWindow : public ::testing::TestWithParam<KilledWindowCase> {};

// The window killed with SIGKILL in the middle of a pass: closing its console's pty hangs up the encoder's
// session, which an encoder may ignore; the watcher still ends the group, with SIGKILL when SIGTERM is ignored too,
// and removes the job's folder.
TEST_P(KilledWindow, LeavesNoEncoderAndNoJobFolder) {
    const TempDir dir;
    test_support::write_file(dir.file("in.avi"), "the source\n");
    std::filesystem::create_directory(dir.file("runtime"));
    const std::string encoder =
        write_stand_in(dir, "encoder", GetParam().traps + std::string("\n") + sleep_in_pass(GetParam().killed_pass),
                       StandInForms::current);
    const int ready_fd = open_ready_fifo(dir);
    ASSERT_GE(ready_fd, 0);
    const pid_t window = ::fork();
    if (window == 0) {
        run_console_job(dir, encoder, GetParam().stop_grace_ms);
    }
    ASSERT_GT(window, 0);
    const pid_t encoder_group = read_reported_group(ready_fd);
    int exit_code = 0;
    const bool all_ended = kill_and_wait_for_all_it_started(window, exit_code);
    EXPECT_EQ(exit_code, 128 + SIGKILL);
    ASSERT_GT(encoder_group, 0);
    EXPECT_TRUE(all_ended);
    EXPECT_TRUE(running_group_members(encoder_group).empty());
    EXPECT_EQ(terminal_lines(read_file(dir.file("runs"))).size(), GetParam().killed_pass);
    EXPECT_EQ(terminal_lines(read_file(dir.file("finished"))).size(), GetParam().killed_pass - 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("runtime")));
}

INSTANTIATE_TEST_SUITE_P(Encoders, KilledWindow,
                         ::testing::Values(KilledWindowCase{"IgnoringHangUp", 2, "trap '' HUP",
                                                            EncoderProcess::default_stop_grace_ms},
                                           KilledWindowCase{"IgnoringHangUpAndTerm", 3, "trap '' HUP TERM", 100}),
                         ParamName{});

}  // namespace
}  // namespace kovrel::runner
