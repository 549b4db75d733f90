/*
 * Keeps an eventfd's counter in step with a locked queue of message pointers, so that a poll on
 * the descriptor wakes for as long as something is queued.
 */
#include "runner/reply_port.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace kovrel::runner {

std::unique_ptr<ReplyPort> ReplyPort::create() {
    const int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0) {
        return nullptr;
    }
    return std::unique_ptr<ReplyPort>(new ReplyPort(wake_fd));
}

ReplyPort::~ReplyPort() {
    ::close(wake_fd_);
}

void ReplyPort::put_msg(RunMessage* message) {
    const std::lock_guard lock(mutex_);
    queue_.push_back(message);
    const uint64_t one = 1;
    // Cannot fail: the counter stays far below its limit, as get_msg resets it whenever the queue empties.
    [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
}

RunMessage* ReplyPort::get_msg() {
    const std::lock_guard lock(mutex_);
    if (queue_.empty()) {
        return nullptr;
    }
    RunMessage* const message = queue_.front();
    queue_.pop_front();
    // One read takes the whole count: after three puts, the third get resets it. Under the lock,
    // no put can fall between this test and the read and lose its wake-up.
    if (queue_.empty()) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t read_bytes = ::read(wake_fd_, &count, sizeof count);
    }
    return message;
}

}  // namespace kovrel::runner
