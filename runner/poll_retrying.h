// poll() that carries on through signals that interrupt it (Kovrel's own handlers make them common).
#pragma once

#include <poll.h>

#include <cerrno>

namespace kovrel::runner {

inline int poll_retrying(pollfd* fds, nfds_t count, int timeout_ms) {
    int ready = 0;
    do {
        ready = ::poll(fds, count, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    return ready;
}

}  // namespace kovrel::runner
