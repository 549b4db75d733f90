#include "runner/captured_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

#include "runner/child_spawn.h"
#include "runner/pidfd.h"
#include "runner/poll_retrying.h"

namespace kovrel::runner {
namespace {

// Reads what is there into `kept` (up to its cap; the rest is read and dropped, so the program never blocks on
// a full pipe). False once the pipe is at its end.
bool drain(int fd, std::string& kept, size_t kept_bytes) {
    char chunk[8192];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return errno == EAGAIN;
        }
        if (got == 0) {
            return false;
        }
        const size_t room = kept_bytes - std::min(kept.size(), kept_bytes);
        kept.append(chunk, std::min(static_cast<size_t>(got), room));
    }
}

}  // namespace

CapturedRun run_captured(const std::vector<std::string>& arguments, int time_limit_ms, size_t kept_bytes, int cancel_fd,
                         CapturedErrors errors) {
    CapturedRun run;
    int pipe_fds[2] = {-1, -1};
    if (arguments.empty() || ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return run;
    }
    const int read_fd = pipe_fds[0];
    // No input, its output into the pipe, its errors there too or nowhere, and nothing else of Kovrel's.
    ChildSpawn spawn(arguments);
    spawn.open(STDIN_FILENO, "/dev/null", O_RDONLY).copy(STDOUT_FILENO, pipe_fds[1]);
    if (errors == CapturedErrors::with_output) {
        spawn.copy(STDERR_FILENO, pipe_fds[1]);
    } else {
        spawn.open(STDERR_FILENO, "/dev/null", O_WRONLY);
    }
    const pid_t pid = spawn.start();
    ::close(pipe_fds[1]);
    if (pid == 0) {
        ::close(read_fd);
        return run;
    }
    run.started = true;
    ::fcntl(read_fd, F_SETFL, ::fcntl(read_fd, F_GETFL) | O_NONBLOCK);
    const int pidfd = ::pidfd_open(pid, 0);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(time_limit_ms);
    bool output_open = true;
    // Until the program ends, not until its output does: something it left running may hold the pipe open.
    while (!run.ended) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            break;
        }
        pollfd watch[3] = {{output_open ? read_fd : -1, POLLIN, 0}, {pidfd, POLLIN, 0}, {cancel_fd, POLLIN, 0}};
        if (poll_retrying(watch, 3, static_cast<int>(left)) < 0 || (watch[2].revents & POLLIN) != 0) {
            break;
        }
        if (watch[0].revents != 0) {
            output_open = drain(read_fd, run.output, kept_bytes);
        }
        // Without a pidfd (kernels before 5.3) the end of its output stands for its end.
        run.ended = (watch[1].revents & POLLIN) != 0 || (pidfd < 0 && !output_open);
    }
    if (run.ended && output_open) {
        drain(read_fd, run.output, kept_bytes);  // what it wrote just before it ended
    }
    // Nothing the program started outlives it; the group's leader is not yet reaped, so its id is still this group.
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &run.wait_status, 0) < 0 && errno == EINTR) {
    }
    if (pidfd >= 0) {
        ::close(pidfd);
    }
    ::close(read_fd);
    return run;
}

}  // namespace kovrel::runner
