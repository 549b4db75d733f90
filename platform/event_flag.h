// A flag another thread or a poll loop can wait on: an eventfd that becomes readable once raised, so that a long
// read of a source, a learning thread or a loop sees at once that it is to stop.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace kovrel::platform {

class EventFlag {
  public:
    EventFlag() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~EventFlag() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    EventFlag(const EventFlag&) = delete;
    EventFlag& operator=(const EventFlag&) = delete;

    // -1 when no eventfd could be made.
    int fd() const { return fd_; }
    void raise() const {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
    }
    void clear() const {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(fd_, &count, sizeof count);
    }

  private:
    int fd_ = -1;
};

}  // namespace kovrel::platform
