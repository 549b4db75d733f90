#include "runner/pty/pty.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <memory>
#include <string>

#include "tests/support/terminal_child.h"

namespace kovrel::runner {
namespace {

using testing::start_on_terminal;
using testing::wait_for_exit;

// A guard against a test that would otherwise hang; the reads wait on the master becoming readable.
constexpr int guard_ms = 20000;

// Reads the master until `needle` has arrived; returns all that was read.
std::string read_until(Pty& pty, const std::string& needle) {
    std::string text;
    char buffer[4096] = {};
    while (text.find(needle) == std::string::npos) {
        pollfd watched{pty.master_fd(), POLLIN, 0};
        if (::poll(&watched, 1, guard_ms) <= 0) {
            break;
        }
        const ReadResult got = pty.read(buffer, sizeof buffer);
        if (got.status == ReadStatus::failed) {
            break;
        }
        text.append(buffer, got.bytes);
    }
    return text;
}

class PtyTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(pty_, nullptr); }

    // Runs `command` on the pty, reads its output up to `needle`, and waits for it to end.
    std::string run(const std::string& command, const std::string& needle) {
        const pid_t pid = start_on_terminal(command, pty_->slave_path());
        EXPECT_GT(pid, 0);
        std::string text = read_until(*pty_, needle);
        wait_for_exit(pid);
        return text;
    }

    std::unique_ptr<Pty> pty_ = Pty::open();
};

TEST_F(PtyTest, SlaveIsATerminalDevice) {
    struct stat info {};
    ASSERT_EQ(::stat(pty_->slave_path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_TRUE(::isatty(pty_->master_fd()));
}

TEST_F(PtyTest, ChildOutputArrivesAsATerminalWritesIt) {
    const std::string text = run("printf 'one\\ntwo\\n'", "two\r\n");
    EXPECT_NE(text.find("one\r\ntwo\r\n"), std::string::npos) << text;
}

TEST_F(PtyTest, TheChildHasTheConsoleTerm) {
    const std::string text = run("echo \"term=$TERM\"", "\r\n");
    EXPECT_NE(text.find(std::string("term=") + testing::console_term), std::string::npos) << text;
}

// A pass's shell ends; the master must neither read EIO nor poll as hung up, and the next pass's output arrives.
TEST_F(PtyTest, OutputOfALaterPassArrivesAfterAnEarlierPassEnded) {
    ASSERT_NE(run("echo first", "first\r\n").find("first"), std::string::npos);

    pollfd watched{pty_->master_fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&watched, 1, 0), 0) << "revents " << watched.revents;
    char buffer[64] = {};
    EXPECT_EQ(pty_->read(buffer, sizeof buffer).status, ReadStatus::would_block);

    const std::string second = run("echo second", "second\r\n");
    EXPECT_NE(second.find("second\r\n"), std::string::npos) << second;
}

struct SizeRow {
    int rows;
    int cols;
    const char* expected;
};

void PrintTo(const SizeRow& row, std::ostream* out) {
    *out << row.rows << "x" << row.cols;
}

class PtySizeTest : public PtyTest, public ::testing::WithParamInterface<SizeRow> {};

TEST_P(PtySizeTest, TheChildSeesTheSizeSet) {
    const SizeRow row = GetParam();
    ASSERT_TRUE(pty_->set_size({row.rows, row.cols}));
    EXPECT_EQ(pty_->size().rows, row.rows);
    EXPECT_EQ(pty_->size().cols, row.cols);
    const std::string text = run("stty size; echo end", "end\r\n");
    EXPECT_NE(text.find(row.expected), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Sizes, PtySizeTest,
                         ::testing::Values(SizeRow{24, 80, "24 80\r\n"}, SizeRow{31, 74, "31 74\r\n"},
                                           SizeRow{1, 300, "1 300\r\n"}),
                         [](const auto& row) {
                             return std::to_string(row.param.rows) + "x" + std::to_string(row.param.cols);
                         });

TEST_F(PtyTest, WrittenKeysReachTheChild) {
    const pid_t pid = start_on_terminal("echo ready; read line; echo \"got:$line\"", pty_->slave_path());
    ASSERT_GT(pid, 0);
    read_until(*pty_, "ready\r\n");
    EXPECT_EQ(pty_->write("abc\n"), 4u);
    const std::string text = read_until(*pty_, "got:abc\r\n");
    wait_for_exit(pid);
    EXPECT_NE(text.find("got:abc\r\n"), std::string::npos) << text;
}

// The child is in a session of its own, so Ctrl-C reaches it only through its terminal: the pty must be its
// controlling terminal with the shell's group in the foreground.
TEST_F(PtyTest, ControlCOnTheMasterInterruptsTheChild) {
    const pid_t pid = start_on_terminal("echo ready; read line; echo survived", pty_->slave_path());
    ASSERT_GT(pid, 0);
    read_until(*pty_, "ready\r\n");
    EXPECT_EQ(pty_->write("\x03"), 1u);
    const int status = wait_for_exit(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
}

}  // namespace
}  // namespace kovrel::runner
