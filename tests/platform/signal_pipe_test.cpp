/*
 * Gives a signal a known disposition, installs a SignalPipe over it, and checks that a raised
 * signal's number comes out of the pipe. The ScopedDisposition is made before the pipe and
 * outlives it, so the last check sees what the pipe put back, before the test's own setting is
 * undone. A signal that should stay ignored is looked up and not raised.
 */
#include "platform/signal_pipe.h"

#include <poll.h>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>

#include "tests/support/rows.h"

namespace kovrel::platform {
namespace {

using test_support::ParamName;
using test_support::PrintTo;

// Sets a signal's disposition for the life of the object.
class ScopedDisposition {
  public:
    ScopedDisposition(int number, void (*handler)(int)) : number_(number) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        ::sigaction(number, &action, &previous_);
    }
    ~ScopedDisposition() { ::sigaction(number_, &previous_, nullptr); }
    // A copy would put previous_ back a second time, perhaps over a disposition set in between.
    ScopedDisposition(const ScopedDisposition&) = delete;
    ScopedDisposition& operator=(const ScopedDisposition&) = delete;

  private:
    int number_;
    struct sigaction previous_ {};
};

bool waiting(const SignalPipe& pipe) {
    // The zero timeout makes poll answer at once, so an empty pipe gives false and does not hold
    // up the test.
    pollfd watch{pipe.fd(), POLLIN, 0};
    return ::poll(&watch, 1, 0) == 1;
}

struct StopCase {
    std::string name;
    int number;
    bool ignored_at_start;
    // Handed to install_stop_signals in every row, but the expected result depends on it for
    // SIGINT alone.
    IgnoredAtStart interrupt;
    bool caught;
};

class StopSignals : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopSignals, AreCaughtUnlessIgnoredAtStart) {
    const StopCase& row = GetParam();
    const ScopedDisposition at_start(row.number, row.ignored_at_start ? SIG_IGN : SIG_DFL);
    {
        const std::unique_ptr<SignalPipe> pipe = SignalPipe::install_stop_signals(row.interrupt);
        ASSERT_NE(pipe, nullptr);
        if (row.caught) {
            // raise returns only after the handler has run in this thread, so the pipe can be
            // checked straight away with no waiting.
            ASSERT_EQ(::raise(row.number), 0);
            ASSERT_TRUE(waiting(*pipe));
            EXPECT_EQ(pipe->take(), row.number);
            // One raise leaves one entry: take has to empty the pipe, or a loop polling it would
            // see the same signal again.
            EXPECT_FALSE(waiting(*pipe));
        } else {
            struct sigaction now {};
            ::sigaction(row.number, nullptr, &now);
            EXPECT_EQ(now.sa_handler, SIG_IGN);  // raising it would be harmless, and tell nothing
        }
    }
    // Once the pipe is gone, the signal is handled as it was before.
    struct sigaction after {};
    ::sigaction(row.number, nullptr, &after);
    EXPECT_EQ(after.sa_handler, row.ignored_at_start ? SIG_IGN : SIG_DFL);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StopSignals,
    ::testing::Values(StopCase{"Interrupt", SIGINT, false, IgnoredAtStart::stay_ignored, true},
                      StopCase{"HangUp", SIGHUP, false, IgnoredAtStart::stay_ignored, true},
                      StopCase{"Terminate", SIGTERM, false, IgnoredAtStart::stay_ignored, true},
                      StopCase{"IgnoredInterruptStaysIgnored", SIGINT, true, IgnoredAtStart::stay_ignored, false},
                      StopCase{"IgnoredInterruptCaughtWhenAsked", SIGINT, true, IgnoredAtStart::caught, true},
                      // Under nohup: only Ctrl-C is ever caught when ignored at start.
                      StopCase{"IgnoredHangUpStaysIgnored", SIGHUP, true, IgnoredAtStart::caught, false},
                      StopCase{"IgnoredTerminateStaysIgnored", SIGTERM, true, IgnoredAtStart::caught, false}),
    ParamName());

}  // namespace
}  // namespace kovrel::platform
