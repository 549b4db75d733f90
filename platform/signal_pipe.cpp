/*
 * Passes signals from a handler to a loop as single bytes in a non-blocking pipe. Installing
 * publishes the write end in a global before it sets the first handler, and records the handling
 * each one replaces for the destructor to restore. The loop waits on the read end and empties it
 * with take.
 */
#include "platform/signal_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace kovrel::platform {
namespace {

// A lock inside the atomic could deadlock if the signal interrupted its holder.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> signal_write_fd{-1};

void on_signal(int number) {
    // write may change errno just before the interrupted code reads it.
    const int saved_errno = errno;
    const auto byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signal_write_fd.load(), &byte, 1);
    errno = saved_errno;
}

}  // namespace

std::unique_ptr<SignalPipe> SignalPipe::install(std::initializer_list<WantedSignal> wanted_signals) {
    return install_each(std::span(wanted_signals.begin(), wanted_signals.size()));
}

std::unique_ptr<SignalPipe> SignalPipe::install_stop_signals(IgnoredAtStart interrupt) {
    std::array<WantedSignal, stop_signals.size()> wanted{};
    for (size_t at = 0; at < stop_signals.size(); ++at) {
        wanted[at].number = stop_signals[at];
        wanted[at].ignored = stop_signals[at] == SIGINT ? interrupt : IgnoredAtStart::stay_ignored;
    }
    return install_each(wanted);
}

std::unique_ptr<SignalPipe> SignalPipe::install_each(std::span<const WantedSignal> wanted_signals) {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return nullptr;
    }
    // From here on a failed step only has to return: the destructor restores the handlers set so
    // far and closes both ends.
    std::unique_ptr<SignalPipe> pipe(new SignalPipe(fds[0], fds[1]));
    signal_write_fd.store(fds[1]);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const WantedSignal& wanted : wanted_signals) {
        Caught caught{wanted.number, {}};
        if (::sigaction(wanted.number, nullptr, &caught.previous) != 0) {
            return nullptr;
        }
        if (wanted.ignored == IgnoredAtStart::stay_ignored && caught.previous.sa_handler == SIG_IGN) {
            continue;
        }
        if (::sigaction(wanted.number, &action, nullptr) != 0) {
            return nullptr;
        }
        pipe->caught_.push_back(caught);
    }
    return pipe;
}

SignalPipe::~SignalPipe() {
    // Handlers go back before the pipe closes, so that a late signal does not write to a closed or
    // reused descriptor.
    for (const Caught& caught : caught_) {
        ::sigaction(caught.number, &caught.previous, nullptr);
    }
    signal_write_fd.store(-1);
    ::close(read_fd_);
    ::close(write_fd_);
}

int SignalPipe::take() {
    int first = 0;
    unsigned char numbers[64];
    ssize_t got = 0;
    // Emptied to the end, or the descriptor would stay readable. With SIGHUP and then SIGTERM
    // waiting, SIGHUP is returned and SIGTERM is dropped.
    while ((got = ::read(read_fd_, numbers, sizeof numbers)) > 0) {
        if (first == 0) {
            first = numbers[0];
        }
    }
    return first;
}

}  // namespace kovrel::platform
