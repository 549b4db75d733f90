#include "platform/debug_log.h"

#include <unistd.h>

#include <atomic>

#include "platform/files.h"

namespace kovrel::platform {
namespace {

std::atomic<int> log_fd{STDERR_FILENO};

}  // namespace

void set_debug_log_fd(int fd) {
    log_fd = fd;
}

// A plain write(2) loop: no stdio buffer to share between threads, and safe in a child right after fork.
void debug_log(std::string_view text) {
    if (const int fd = log_fd; fd >= 0) {
        write_all(fd, text);
    }
}

}  // namespace kovrel::platform
