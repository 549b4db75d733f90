#include "runner/encoder_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/debug_log.h"
#include "runner/child_spawn.h"
#include "runner/pidfd.h"
#include "runner/poll_retrying.h"
#include "runner/process_group.h"

extern char** environ;

namespace kovrel::runner {

namespace {

constexpr std::string_view shell_terminal_type = "TERM=xterm-256color";

bool start_std_thread(std::thread& thread, std::function<void()> body) {
    try {
        thread = std::thread(std::move(body));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void drain_eventfd(int fd) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t read_bytes = ::read(fd, &count, sizeof count);
}

// Until the shell ends; a stop request on the way stops its whole group first.
void wait_or_stop(pid_t shell, const ProcessPort& port) {
    const int pidfd = ::pidfd_open(shell, 0);
    if (pidfd < 0) {
        return;  // cannot watch it: the caller's waitpid still waits, but the job cannot be stopped
    }
    pollfd watch[2] = {{pidfd, POLLIN, 0}, {port.stop_fd, POLLIN, 0}};
    poll_retrying(watch, 2, -1);
    const bool shell_ended = (watch[0].revents & POLLIN) != 0;
    if (!shell_ended && (watch[1].revents & POLLIN) != 0) {
        end_group(shell, {.grace_ms = port.stop_grace_ms});
    }
    ::close(pidfd);
}

int exit_status_of(int wait_status) {
    if (WIFSIGNALED(wait_status)) {
        return 128 + WTERMSIG(wait_status);
    }
    return WEXITSTATUS(wait_status);
}

// The environment for a shell on a terminal: Kovrel's own, with the terminal type of the console view.
std::vector<std::string> terminal_environment() {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with("TERM=")) {
            variables.emplace_back(*entry);
        }
    }
    variables.emplace_back(shell_terminal_type);
    return variables;
}

// The shell with its console: on a terminal, a session of its own whose controlling terminal it is, with the
// terminal type of the console view; else a process group of its own on Kovrel's standard input, output and error.
ChildSpawn shell_spawn(const std::string& shell_path, std::string command, const Console& console) {
    ChildSpawn spawn({"sh", "-c", std::move(command)});
    spawn.program(shell_path);
    if (!console.terminal_path.empty()) {
        spawn.group(ChildGroup::own_session)
            .open(STDIN_FILENO, console.terminal_path, O_RDWR)
            .copy(STDOUT_FILENO, STDIN_FILENO)
            .copy(STDERR_FILENO, STDIN_FILENO)
            .environment(terminal_environment());
    }
    return spawn;
}

// Runs `command` through the shell to its end. The shell's pid, or 0 when it did not start.
pid_t run_shell(const std::string& shell_path, std::string command, const Console& console, const ProcessPort& port,
                int& exit_status) {
    const pid_t shell = shell_spawn(shell_path, std::move(command), console).start();
    if (shell == 0) {
        return 0;
    }
    // Only in the few instructions from the spawn to here would a kill of Kovrel leave the shell unwatched.
    if (port.watcher != nullptr) {
        port.watcher->watch_group(shell);
    }
    wait_or_stop(shell, port);
    if (port.watcher != nullptr) {
        port.watcher->watch_group(0);  // while the shell, not yet reaped, still holds the group's number
    }
    int wait_status = 0;
    while (::waitpid(shell, &wait_status, 0) < 0 && errno == EINTR) {
    }
    exit_status = exit_status_of(wait_status);
    return shell;
}

}  // namespace

EncoderProcess::EncoderProcess(ReplyPort& port, RunMessage& message, int stop_grace_ms)
    : reply_port_(port), message_(message), watcher_(stop_grace_ms), thread_starter_(start_std_thread) {
    port_.stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    port_.stop_grace_ms = stop_grace_ms;
    port_.shell_path = "/bin/sh";
    port_.watcher = &watcher_;
}

EncoderProcess::~EncoderProcess() {
    if (thread_.joinable()) {
        stop();
        thread_.join();
    }
    if (port_.stop_fd >= 0) {
        ::close(port_.stop_fd);
    }
}

bool EncoderProcess::start(const core::CommandBuffer& command, const Console& console, core::MessageSink& out) {
    message_.reply_port = &reply_port_;
    message_.command = &command;
    message_.console = &console;

    // The previous pass's thread has delivered its message and is at its end.
    if (thread_.joinable()) {
        thread_.join();
    }
    // Without a stop descriptor the process has no port of its own, and says so.
    const ProcessPort* own_port = nullptr;
    if (port_.stop_fd >= 0) {
        drain_eventfd(port_.stop_fd);  // a stop asked for while idle is not this job's
        own_port = &port_;
    }
    // Up before the shell exists, so that the shell's group is registered the moment it is known.
    watcher_.start();
    RunMessage* const startup_message = &message_;
    if (!thread_starter_(thread_, [startup_message, own_port] { encoder_process_main(startup_message, own_port); })) {
        out.write("parent: failed to start the subproc!\n");
        return false;
    }
    return true;
}

void EncoderProcess::stop() {
    if (port_.stop_fd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(port_.stop_fd, &one, sizeof one);
    }
}

void encoder_process_main(RunMessage* startup_message, const ProcessPort* own_port) {
    if (startup_message == nullptr) {
        platform::debug_log("child: oops, could not get startupmsg!\n");
        return;
    }
    RunMessage& message = *startup_message;
    message.result = 0;
    message.exit_status = -1;
    message.shell_pgid = 0;
    if (own_port == nullptr) {
        platform::debug_log("child: oops, no msgport!\n");
    } else {
        const std::string command(message.command->view());
        message.shell_pgid = run_shell(own_port->shell_path, command, *message.console, *own_port, message.exit_status);
        if (message.shell_pgid == 0) {
            platform::debug_log("cant start shell ?!\n");
        } else {
            message.result = 1;
            platform::debug_log(command + "\n");
        }
    }
    // The hand-back: after this the message belongs to the main loop again.
    if (message.reply_port != nullptr) {
        message.reply_port->put_msg(startup_message);
    }
}

}  // namespace kovrel::runner
