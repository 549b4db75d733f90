#include "ui/interrupt_notifier.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace kovrel::ui {
namespace {

std::atomic<int> interrupt_write_fd{-1};
struct sigaction previous_action {};

void on_interrupt(int /*signal*/) {
    const int saved_errno = errno;
    const char byte = 'c';
    [[maybe_unused]] const ssize_t written = ::write(interrupt_write_fd.load(), &byte, 1);
    errno = saved_errno;
}

}  // namespace

std::unique_ptr<InterruptNotifier> InterruptNotifier::install() {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return nullptr;
    }
    std::unique_ptr<InterruptNotifier> notifier(new InterruptNotifier(fds[0], fds[1]));
    interrupt_write_fd.store(fds[1]);
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &action, &previous_action) != 0) {
        interrupt_write_fd.store(-1);
        return nullptr;
    }
    return notifier;
}

InterruptNotifier::InterruptNotifier(int read_fd, int write_fd)
    : read_fd_(read_fd),
      write_fd_(write_fd),
      notifier_(std::make_unique<QSocketNotifier>(read_fd, QSocketNotifier::Read)) {
    connect(notifier_.get(), &QSocketNotifier::activated, this, &InterruptNotifier::drain);
}

InterruptNotifier::~InterruptNotifier() {
    if (interrupt_write_fd.load() == write_fd_) {
        ::sigaction(SIGINT, &previous_action, nullptr);
        interrupt_write_fd.store(-1);
    }
    notifier_.reset();
    ::close(read_fd_);
    ::close(write_fd_);
}

void InterruptNotifier::drain() {
    char bytes[64];
    while (::read(read_fd_, bytes, sizeof bytes) > 0) {
    }
    emit interrupted();
}

}  // namespace kovrel::ui
