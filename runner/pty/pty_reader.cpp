#include "runner/pty/pty_reader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace kovrel::runner {

namespace {

// More than the kernel hands out in one read of a pty master.
constexpr std::size_t read_size_bytes = 64 * 1024;

}  // namespace

std::unique_ptr<PtyReader> PtyReader::start(Pty& pty, OutputBacklog& backlog, std::function<void()> wake) {
    const int stop_fd = ::eventfd(0, EFD_CLOEXEC);
    if (stop_fd < 0) {
        return nullptr;
    }
    return std::unique_ptr<PtyReader>(new PtyReader(pty, backlog, std::move(wake), stop_fd));
}

PtyReader::PtyReader(Pty& pty, OutputBacklog& backlog, std::function<void()> wake, int stop_fd)
    : pty_(pty), backlog_(backlog), wake_(std::move(wake)), stop_fd_(stop_fd), thread_([this] { run(); }) {}

PtyReader::~PtyReader() {
    stopping_.store(true);
    const std::uint64_t one = 1;
    while (::write(stop_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::close(stop_fd_);
}

void PtyReader::run() {
    std::vector<char> buffer(read_size_bytes);
    while (!stopping_.load()) {
        pollfd watched[2] = {{pty_.master_fd(), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::fprintf(stderr, "console: cannot watch the pty: %s\n", std::strerror(errno));
            return;
        }
        // Read until the pty is empty, but look at the stop request between reads: output may never pause.
        while (!stopping_.load()) {
            const ReadResult got = pty_.read(buffer.data(), buffer.size());
            if (got.status == ReadStatus::would_block) {
                break;
            }
            // EIO once no slave is open any more (the master then polls as hung up for ever), or another error:
            // either way the master gives nothing more, so stop watching it.
            if (got.status == ReadStatus::failed) {
                std::fprintf(stderr, "console: cannot read the pty: %s\n", std::strerror(errno));
                return;
            }
            if (backlog_.append(std::string_view(buffer.data(), got.bytes))) {
                wake_();
            }
        }
    }
}

}  // namespace kovrel::runner
