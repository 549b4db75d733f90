#include "platform/debug_log.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace kovrel::platform {
namespace {

std::atomic<int> log_fd{STDERR_FILENO};

}  // namespace

void set_debug_log_fd(int fd) {
    log_fd = fd;
}

// A plain write(2) loop: no stdio buffer to share between threads, and safe in a child right after fork.
void debug_log(std::string_view text) {
    const int fd = log_fd;
    const char* next = text.data();
    size_t left = fd < 0 ? 0 : text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        next += written;
        left -= static_cast<size_t>(written);
    }
}

}  // namespace kovrel::platform
