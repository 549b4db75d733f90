/*
 * Opens a pseudo-terminal pair and passes bytes and window sizes through its master side. An
 * object exists only once every opening step has worked, so the other methods use the descriptors
 * unchecked until the destructor closes both. Because the master is non-blocking, reads and writes
 * retry after a signal but otherwise return at once, leaving any waiting to the caller.
 */
#include "runner/pty/pty.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace kovrel::runner {

namespace {

void close_keeping_errno(int fd) {
    // close() may change errno, which the caller of open() reads to learn why it failed.
    const int saved_errno = errno;
    ::close(fd);
    errno = saved_errno;
}

}  // namespace

std::unique_ptr<Pty> Pty::open() {
    const int master_fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_fd < 0) {
        return nullptr;
    }
    char name[128] = {};
    // The slave can be opened only after grantpt() and unlockpt(); F_GETFL comes first so that
    // adding O_NONBLOCK keeps the other status flags.
    if (::grantpt(master_fd) != 0 || ::unlockpt(master_fd) != 0 || ::ptsname_r(master_fd, name, sizeof name) != 0 ||
        ::fcntl(master_fd, F_SETFL, ::fcntl(master_fd, F_GETFL) | O_NONBLOCK) != 0) {
        close_keeping_errno(master_fd);
        return nullptr;
    }
    const int held_slave_fd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (held_slave_fd < 0) {
        close_keeping_errno(master_fd);
        return nullptr;
    }
    return std::unique_ptr<Pty>(new Pty(master_fd, held_slave_fd, name));
}

Pty::Pty(int master_fd, int held_slave_fd, std::string slave_path)
    : master_fd_(master_fd), held_slave_fd_(held_slave_fd), slave_path_(std::move(slave_path)) {}

Pty::~Pty() {
    ::close(held_slave_fd_);
    ::close(master_fd_);
}

bool Pty::set_size(TerminalSize size) {
    winsize window_size{};
    window_size.ws_row = static_cast<unsigned short>(size.rows);
    window_size.ws_col = static_cast<unsigned short>(size.cols);
    return ::ioctl(master_fd_, TIOCSWINSZ, &window_size) == 0;
}

TerminalSize Pty::size() const {
    winsize window_size{};
    if (::ioctl(master_fd_, TIOCGWINSZ, &window_size) != 0) {
        return {};
    }
    return {window_size.ws_row, window_size.ws_col};
}

ReadResult Pty::read(char* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t got = ::read(master_fd_, buffer, capacity);
        if (got > 0) {
            return {ReadStatus::data, static_cast<std::size_t>(got)};
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return {ReadStatus::would_block, 0};
        }
        return {ReadStatus::failed, 0};
    }
}

std::size_t Pty::write(std::string_view bytes) {
    std::size_t taken = 0;
    while (taken < bytes.size()) {
        const ssize_t put = ::write(master_fd_, bytes.data() + taken, bytes.size() - taken);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A full input queue ends the loop with EAGAIN: if 6 of 10 bytes went in before, 6 is
        // returned and the last 4 remain the caller's to send.
        if (put <= 0) {
            break;
        }
        taken += static_cast<std::size_t>(put);
    }
    return taken;
}

}  // namespace kovrel::runner
