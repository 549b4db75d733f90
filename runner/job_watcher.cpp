#include "runner/job_watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <type_traits>

#include "platform/debug_log.h"
#include "runner/process_group.h"

namespace kovrel::runner {

struct JobWatcher::State {
    pid_t group = 0;
    TemporaryFileRule rule = TemporaryFileRule::keep;
    FileSnapshot before;
    std::array<char, PATH_MAX> folder{};
    std::array<char, PATH_MAX> temporary{};
};

namespace {

using State = JobWatcher::State;

// How long Kovrel waits at the end for a watcher with nothing to end but files: one that is stopped (SIGSTOP) or
// stuck must not keep Kovrel from ending, so past this it is killed.
constexpr int end_wait_ms = 2000;

// Sent as one message of a SOCK_SEQPACKET pair, so the watcher only ever sees whole states.
static_assert(std::is_trivially_copyable_v<State>);

// Everything from here to watcher_main runs in the watcher, a fork of a program that may have had other threads
// (the window's, a pass's): only async-signal-safe calls, no allocation, nothing that takes a lock.

bool is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes `name` in the folder `parent`, and when it is a folder (not a link to one), all it holds, `depth`
// levels down at most. A job's folder holds only files.
void remove_tree(int parent, const char* name, int depth) {
    if (::unlinkat(parent, name, 0) == 0 || errno != EISDIR || depth == 0) {
        return;
    }
    const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        return;
    }
    // Listed again after a round that removed something, for what a removal may have moved in the listing.
    alignas(dirent64) std::array<char, 2048> entries{};
    bool removed_any = true;
    while (removed_any) {
        removed_any = false;
        ::lseek(folder, 0, SEEK_SET);
        ssize_t got = 0;
        while ((got = ::getdents64(folder, entries.data(), entries.size())) > 0) {
            for (ssize_t at = 0; at < got;) {
                const auto* const entry = reinterpret_cast<const dirent64*>(entries.data() + at);
                at += entry->d_reclen;
                if (!is_dot_or_dot_dot(entry->d_name)) {
                    remove_tree(folder, entry->d_name, depth - 1);
                    removed_any |=
                        ::faccessat(folder, entry->d_name, F_OK, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
                }
            }
        }
    }
    ::close(folder);
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

// As the starter judges it: the file is the job's when the pass left it other than it was.
bool temporary_file_written(const State& state) {
    struct stat status {};
    if (::stat(state.temporary.data(), &status) != 0) {
        return false;
    }
    return snapshot_of(status) != state.before;
}

void clean_up(const State& state, int grace_ms) {
    if (state.group > 0) {
        end_group(state.group, {.grace_ms = grace_ms, .kill_wait_ms = grace_ms});
    }
    if (state.folder[0] != '\0') {
        constexpr int folder_depth = 4;
        remove_tree(AT_FDCWD, state.folder.data(), folder_depth);
    }
    if (state.temporary[0] != '\0' &&
        (state.rule == TemporaryFileRule::always ||
         (state.rule == TemporaryFileRule::if_written && temporary_file_written(state)))) {
        ::unlink(state.temporary.data());
    }
}

// The watcher itself: alone in a session of its own, holding nothing of Kovrel's but its end of the socket, with
// default signal handling whatever Kovrel's threads catch or block. It keeps the last state it was sent; the end
// of the stream means Kovrel has ended.
[[noreturn]] void watcher_main(int socket, int grace_ms) {
    ::setsid();
    if (socket > 0) {
        ::close_range(0, static_cast<unsigned>(socket) - 1, 0);
    }
    ::close_range(static_cast<unsigned>(socket) + 1, ~0U, 0);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        ::sigaction(signal, &default_action, nullptr);  // refused for SIGKILL, SIGSTOP and the reserved ones
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    [[maybe_unused]] const int in_root = ::chdir("/");  // every path it is told is absolute; keep no folder busy
    ::prctl(PR_SET_NAME, "kovrel-watch", 0, 0, 0);

    State current;
    State incoming;
    for (;;) {
        const ssize_t got = ::recv(socket, &incoming, sizeof incoming, 0);
        if (got == static_cast<ssize_t>(sizeof incoming)) {
            current = incoming;
        } else if (got == 0 || (got < 0 && errno != EINTR)) {
            break;
        }
    }
    clean_up(current, grace_ms);
    ::_exit(0);
}

void copy_path(std::array<char, PATH_MAX>& into, const std::string& path) {
    into.fill('\0');
    if (path.size() < into.size()) {  // a longer one could not be named to the system anyway
        std::memcpy(into.data(), path.data(), path.size());
    }
}

}  // namespace

JobWatcher::JobWatcher(int stop_grace_ms) : stop_grace_ms_(stop_grace_ms), state_(std::make_unique<State>()) {}

JobWatcher::~JobWatcher() {
    const std::lock_guard lock(mutex_);
    stop_locked();
    if (ended_fd_ >= 0) {
        ::close(ended_fd_);
    }
}

bool JobWatcher::start() {
    const std::lock_guard lock(mutex_);
    return start_locked();
}

void JobWatcher::watch_group(pid_t group) {
    const std::lock_guard lock(mutex_);
    state_->group = group;
    send_locked();
}

void JobWatcher::watch_folder(const std::string& path) {
    const std::lock_guard lock(mutex_);
    copy_path(state_->folder, path);
    send_locked();
}

void JobWatcher::watch_temporary_file(const std::string& path, TemporaryFileRule rule, const FileSnapshot& before) {
    const std::lock_guard lock(mutex_);
    copy_path(state_->temporary, path);
    state_->rule = rule;
    state_->before = before;
    send_locked();
}

bool JobWatcher::start_locked() {
    if (socket_ >= 0) {
        return true;
    }
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        platform::debug_log("cant start the job watcher\n");
        return false;
    }
    // Forked rather than spawned, so that it needs no program file of its own.
    const pid_t child = ::fork();
    if (child == 0) {
        watcher_main(ends[1], stop_grace_ms_);
    }
    ::close(ends[1]);
    if (child < 0) {
        ::close(ends[0]);
        platform::debug_log("cant start the job watcher\n");
        return false;
    }
    socket_ = ends[0];
    pid_ = child;
    // The watcher's pidfd, kept on one descriptor number for the object's life, so that a caller polling
    // ended_fd() never polls a number that was closed and given to something else.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (pidfd >= 0 && ended_fd_ >= 0) {
        ::dup3(pidfd, ended_fd_, O_CLOEXEC);
        ::close(pidfd);
    } else if (pidfd >= 0) {
        ended_fd_ = pidfd;
    }
    return true;
}

int JobWatcher::ended_fd() {
    const std::lock_guard lock(mutex_);
    return ended_fd_;
}

void JobWatcher::stop_locked() {
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
    if (pid_ > 0) {
        // A watcher still ending a pass's group is given the time that takes.
        const int limit_ms = end_wait_ms + (state_->group != 0 ? 2 * stop_grace_ms_ : 0);
        if (!wait_for_end_locked(limit_ms)) {
            platform::debug_log("the job watcher did not end in time: killed\n");
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        pid_ = 0;
    }
}

bool JobWatcher::wait_for_end_locked(int limit_ms) {
    pollfd watch{ended_fd_, POLLIN, 0};
    if (ended_fd_ >= 0) {
        while (::poll(&watch, 1, limit_ms) < 0 && errno == EINTR) {
        }
    }
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = ::waitpid(pid_, &status, ended_fd_ >= 0 ? WNOHANG : 0)) < 0 && errno == EINTR) {
    }
    return reaped != 0;
}

void JobWatcher::send_locked() {
    // A watcher that has gone (killed on its own) is replaced, once, and told everything again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!start_locked()) {
            return;
        }
        ssize_t sent = -1;
        do {
            sent = ::send(socket_, state_.get(), sizeof(State), MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        if (sent == static_cast<ssize_t>(sizeof(State))) {
            return;
        }
        if (errno != EPIPE && errno != ECONNRESET) {
            platform::debug_log("cant reach the job watcher\n");
            return;
        }
        stop_locked();
    }
}

}  // namespace kovrel::runner
