#include "platform/debug_log.h"

#include <unistd.h>

#include <cerrno>

namespace kovrel::platform {

// A plain write(2) loop: no stdio buffer to share between threads, and safe in a child right after fork.
void debug_log(std::string_view text) {
    const char* next = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, next, left);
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
