/*
 * Drives EncoderProcess with real shell commands and checks the RunMessage it sends back through a
 * ReplyPort. A test fills the fixture's command buffer, calls start with a console and waits on
 * the port, then reads the exit status and process group from the returned message. The console
 * decides where output goes: a pty the test can read, or the test's own streams. Two tests call
 * encoder_process_main directly to reach its early exits.
 */
#include "runner/encoder_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/processes.h"
#include "tests/support/rows.h"

namespace kovrel::runner {
namespace {

using test_support::PrintTo;

using namespace testing;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Zeroing the buffer first leaves a terminator after the text and no tail of an earlier command.
// The command must be shorter than the buffer.
void set_command(core::CommandBuffer& buffer, const std::string& command) {
    buffer.bytes.fill('\0');
    std::memcpy(buffer.bytes.data(), command.data(), command.size());
}

class EncoderProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(pty.ok());
        pty_console.terminal_path = pty.slave_path();
    }

    bool start(const std::string& command, const Console& console) { return start_on(process, command, console); }
    bool start_on(EncoderProcess& encoder, const std::string& command, const Console& console) {
        set_command(buffer, command);
        return encoder.start(buffer, console, out);
    }

    // Runs one command to its completion; null when the process could not be created.
    RunMessage* run(const std::string& command, const Console& console) {
        return start(command, console) ? wait_for_message(*port) : nullptr;
    }

    TempDir dir;
    TestPty pty;
    Console pty_console;
    Console inherited_console;
    std::unique_ptr<ReplyPort> port = ReplyPort::create();
    RunMessage message;
    core::CommandBuffer buffer;
    core::StringSink out;
    EncoderProcess process{*port, message};  // declared last: it ends before what its thread uses
};

struct ShellOutcome {
    const char* name;
    const char* command;
    int exit_status;
    const char* console_text;
};

class ShellOutcomes : public EncoderProcessTest, public ::testing::WithParamInterface<ShellOutcome> {};

// Whatever the command's own exit, the shell ran it: result 1, and its output is on the console.
TEST_P(ShellOutcomes, ResultIsOneAndTheExitStatusIsKept) {
    message.result = 99;
    RunMessage* const done = run(GetParam().command, pty_console);
    ASSERT_EQ(done, &message);
    EXPECT_EQ(done->result, 1);
    EXPECT_EQ(done->exit_status, GetParam().exit_status);
    EXPECT_GT(done->shell_pgid, 0);
    EXPECT_NE(pty.read_until_closed().find(GetParam().console_text), std::string::npos);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(done->reply_port, port.get());
    EXPECT_EQ(done->command, &buffer);
    EXPECT_EQ(done->console, &pty_console);
    EXPECT_EQ(port->get_msg(), nullptr);
}

// A shell ended by a signal is reported as 128 plus its number, so SIGUSR1, which is 10 on x86
// Linux, gives 138. The 127 is the shell's own status for a program it cannot find.
INSTANTIATE_TEST_SUITE_P(Commands, ShellOutcomes,
                         ::testing::Values(ShellOutcome{"Success", "true", 0, ""},
                                           ShellOutcome{"ExitCode", "echo to the console; exit 3", 3, "to the console"},
                                           ShellOutcome{"MissingProgram", "\"/nonexistent/kovrel-encoder\" in.avi", 127,
                                                        "/nonexistent/kovrel-encoder: not found"},
                                           ShellOutcome{"Signal", "kill -USR1 $$", 128 + SIGUSR1, ""}),
                         ParamName{});

TEST_F(EncoderProcessTest, TerminalBecomesTheControllingTerminalOfANewSession) {
    // Field 6 of stat is the session id. For a shell with pid 1234 the line begins 1234 (sh) S
    // 1200 1234 1234, so cut prints 1234, the same number as $$.
    RunMessage* const done = run("tty; echo \"$TERM\"; cut -d' ' -f6 /proc/$$/stat; echo $$", pty_console);
    ASSERT_NE(done, nullptr);
    const auto lines = terminal_lines(pty.read_until_closed());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], pty.slave_path());
    EXPECT_EQ(lines[1], "xterm-256color");
    EXPECT_EQ(lines[2], lines[3]);  // the shell leads its session
    EXPECT_EQ(lines[3], std::to_string(done->shell_pgid));
}

TEST_F(EncoderProcessTest, WithoutTerminalTheShellInheritsOurOutputInAGroupOfItsOwn) {
    // Here the output goes to the test's own streams, so the shell reports through a file: field 5
    // of stat, its process group, then its pid.
    const std::string report = dir.file("group");
    RunMessage* const done =
        run("cut -d' ' -f5 /proc/$$/stat > " + report + "; echo $$ >> " + report, inherited_console);
    ASSERT_NE(done, nullptr);
    const auto lines = terminal_lines(read_file(report));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], lines[1]);  // the shell leads its group
    EXPECT_EQ(lines[1], std::to_string(done->shell_pgid));
    // In a shared group, a signal meant for the shell's group would also hit the test program.
    EXPECT_NE(done->shell_pgid, ::getpgrp());
}

TEST_F(EncoderProcessTest, ShellGetsNoneOfOurDescriptorsAndDefaultSignals) {
    const int unmarked_fd = ::open("/dev/null", O_RDONLY);  // no close-on-exec
    ASSERT_GE(unmarked_fd, 0);
    // An ignored signal stays ignored across exec, unlike one with a handler, so the shell would
    // inherit this unless it is reset on the way.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ::sigaction(SIGINT, &ignore, &previous);

    RunMessage* const done = run("ls -l /proc/$$/fd; exec grep SigIgn /proc/self/status", pty_console);

    ::sigaction(SIGINT, &previous, nullptr);
    ::close(unmarked_fd);
    // Checked after the signal action and the descriptor are put back, because a failed ASSERT
    // leaves the test at once.
    ASSERT_NE(done, nullptr);
    const std::string text = pty.read_until_closed();
    EXPECT_EQ(text.find("/dev/null"), std::string::npos) << text;
    EXPECT_EQ(text.find("anon_inode"), std::string::npos) << text;
    // SigIgn is a hexadecimal mask with bit n - 1 for signal n; an ignored SIGINT, number 2, would
    // set 0x2.
    EXPECT_FALSE(in_signal_mask(text, "SigIgn:", SIGINT)) << text;
}

TEST_F(EncoderProcessTest, CommandWithPercentSignsIsLoggedUnchanged) {
    // The colon is the shell's do-nothing command, so the rest is just arguments. Used as a printf
    // format, the text would change: %% would come out as %.
    const std::string command = ": 100% %d %s %n %% %ld";
    CaptureStderr();
    RunMessage* const done = run(command, pty_console);
    const std::string log = GetCapturedStderr();
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(log, command + "\n");
}

TEST_F(EncoderProcessTest, FailedCreationReportsOnceAndNoCompletionFollows) {
    process.set_thread_starter([](std::thread&, std::function<void()>) { return false; });
    CaptureStderr();
    EXPECT_FALSE(start("touch " + dir.file("ran"), pty_console));
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(out.text(), "parent: failed to start the subproc!\n");
    EXPECT_FALSE(port_is_readable(*port));
    EXPECT_EQ(port->get_msg(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir.file("ran")));
}

TEST_F(EncoderProcessTest, ShellThatCannotStartGivesResultZero) {
    process.set_shell_path("/nonexistent/sh");
    message.result = 99;
    CaptureStderr();
    RunMessage* const done = run("true", pty_console);
    const std::string log = GetCapturedStderr();
    // run gives null when start fails, so this also shows that start succeeded and the failure
    // came back as a message.
    ASSERT_EQ(done, &message);
    EXPECT_EQ(done->result, 0);
    EXPECT_EQ(done->exit_status, -1);
    EXPECT_EQ(done->shell_pgid, 0);
    EXPECT_EQ(log, "cant start shell ?!\n");
}

TEST_F(EncoderProcessTest, ProcessWithoutStartupMessageOnlyLogs) {
    CaptureStderr();
    encoder_process_main(nullptr, nullptr);
    EXPECT_EQ(GetCapturedStderr(), "child: oops, could not get startupmsg!\n");
}

TEST_F(EncoderProcessTest, ProcessWithoutPortOfItsOwnRunsNothingAndRepliesZero) {
    set_command(buffer, "touch " + dir.file("ran"));
    message.reply_port = port.get();
    message.command = &buffer;
    message.console = &pty_console;
    message.result = 99;
    CaptureStderr();
    encoder_process_main(&message, nullptr);
    EXPECT_EQ(GetCapturedStderr(), "child: oops, no msgport!\n");
    // The message comes back even though nothing ran; a caller waiting on the port would otherwise
    // never wake.
    EXPECT_EQ(port->get_msg(), &message);
    EXPECT_EQ(message.result, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("ran")));
}

struct StopCase {
    const char* name;
    const char* prologue;  // how the job takes a SIGTERM
    int stop_grace_ms;     // long where the SIGTERM must do, short where the SIGKILL must
    int exit_status;
};

class StopRunningJob : public EncoderProcessTest, public ::testing::WithParamInterface<StopCase> {
  protected:
    // Destroyed before the base fixture's port and message, which it uses. The inherited process
    // stays idle in these tests.
    EncoderProcess stoppable{*port, message, GetParam().stop_grace_ms};
};

// The shell and everything it started are gone when the completion arrives.
TEST_P(StopRunningJob, LeavesNoProcessOfTheGroup) {
    // The shell writes to the fifo after the trap is set and both sleeps are launched, so stop
    // cannot arrive before the whole group exists.
    const std::string fifo = dir.file("started");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(start_on(stoppable,
                         std::string(GetParam().prologue) + "sleep 100 & sleep 100 & echo started > " + fifo + "; wait",
                         inherited_console));
    const int started_fd = ::open(fifo.c_str(), O_RDONLY);  // returns once the shell opens it for writing
    ASSERT_GE(started_fd, 0);
    char line[16] = {};
    EXPECT_GT(::read(started_fd, line, sizeof line), 0);
    ::close(started_fd);

    stoppable.stop();
    RunMessage* const done = wait_for_message(*port);
    ASSERT_EQ(done, &message);
    EXPECT_EQ(done->result, 1);
    EXPECT_EQ(done->exit_status, GetParam().exit_status);
    EXPECT_TRUE(running_group_members(done->shell_pgid).empty());
}

// SIGTERM is 15 and SIGKILL 9, so the statuses are 143 and 137. The sleeps inherit the ignored
// SIGTERM from the trap, so in the second row the whole group outlasts it and has to be killed
// once the 100 ms are over.
INSTANTIATE_TEST_SUITE_P(Jobs, StopRunningJob,
                         ::testing::Values(StopCase{"EndsOnTerm", "", 600000, 128 + SIGTERM},
                                           StopCase{"IgnoresTerm", "trap '' TERM; ", 100, 128 + SIGKILL}),
                         ParamName{});

TEST_F(EncoderProcessTest, StopAskedWhileIdleDoesNotStopTheNextJob) {
    // A remembered stop would end the next shell by a signal, and its status would not be 4.
    process.stop();
    RunMessage* const done = run("exit 4", pty_console);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->exit_status, 4);
}

}  // namespace
}  // namespace kovrel::runner
