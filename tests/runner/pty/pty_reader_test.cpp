#include "runner/pty/pty_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>

#include "tests/support/terminal_child.h"

namespace kovrel::runner {
namespace {

using testing::ended_within;
using testing::start_on_terminal;
using testing::wait_for_exit;

// A guard against a test that would otherwise hang; the waits end on the child's pidfd and on wake-ups.
constexpr int guard_ms = 20000;

// Counts the reader's wake-ups and lets the test wait for the next one.
class Wakes {
  public:
    void wake() {
        const std::lock_guard lock(mutex_);
        ++count_;
        woken_.notify_all();
    }
    int count() {
        const std::lock_guard lock(mutex_);
        return count_;
    }
    bool wait_beyond(int count) {
        std::unique_lock lock(mutex_);
        return woken_.wait_for(lock, std::chrono::milliseconds(guard_ms), [&] { return count_ > count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable woken_;
    int count_ = 0;
};

class PtyReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(pty_, nullptr);
        ASSERT_NE(reader_, nullptr);
    }

    // Takes what the reader delivers until it ends with `tail`.
    std::string take_until(const std::string& tail) {
        std::string got;
        while (!got.ends_with(tail)) {
            const int seen = wakes_.count();
            const std::string piece = backlog_.take(1 << 20);
            if (piece.empty() && !wakes_.wait_beyond(seen)) {
                break;
            }
            got += piece;
        }
        return got;
    }

    std::unique_ptr<Pty> pty_ = Pty::open();
    OutputBacklog backlog_{1 << 20, 1 << 20};
    Wakes wakes_;
    std::unique_ptr<PtyReader> reader_ =
        pty_ != nullptr ? PtyReader::start(*pty_, backlog_, [this] { wakes_.wake(); }) : nullptr;
};

TEST_F(PtyReaderTest, AWriterWhoseOutputNobodyTakesRunsToItsEnd) {
    // About 17 MB through the pty, 17 times the backlog's limit.
    const pid_t pid = start_on_terminal("seq 1 2000000 | cat; echo end", pty_->slave_path());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(ended_within(pid, guard_ms)) << "the writer was held up";
    EXPECT_EQ(wait_for_exit(pid), 0);
    EXPECT_EQ(wakes_.count(), 1) << "one wake-up until the consumer has seen the backlog empty";
    EXPECT_LE(backlog_.peak_bytes(), backlog_.limit_bytes());
    EXPECT_GT(backlog_.dropped_bytes(), 15u << 20);

    // The newest output is kept, from a line start on, without a gap.
    const std::string got = take_until("end\r\n");
    ASSERT_TRUE(got.ends_with("1999999\r\n2000000\r\nend\r\n"))
        << got.substr(got.size() - std::min<size_t>(100, got.size()));
    int expected = std::stoi(got);
    for (std::size_t at = 0; at < got.size() - 5;) {
        const std::size_t end = got.find("\r\n", at);
        ASSERT_EQ(got.substr(at, end - at), std::to_string(expected)) << at;
        ++expected;
        at = end + 2;
    }
}

TEST_F(PtyReaderTest, StopsWhileOutputKeepsComing) {
    const pid_t pid = start_on_terminal("exec yes", pty_->slave_path());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wakes_.wait_beyond(0));
    reader_.reset();
    ::kill(pid, SIGKILL);
    wait_for_exit(pid);
    EXPECT_GT(backlog_.pending_bytes(), 0u);
}

}  // namespace
}  // namespace kovrel::runner
