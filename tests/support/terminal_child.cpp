/*
 * Starts a shell on a terminal in a new session and offers two waits for it. ended_within polls a
 * pidfd and leaves the child to be reaped; wait_for_exit reaps it, after which the pid is no
 * longer the child's. A test that uses both calls ended_within first.
 */
#include "tests/support/terminal_child.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "runner/pidfd.h"
#include "tests/support/c_strings.h"

extern char** environ;

namespace kovrel::runner::testing {

pid_t start_on_terminal(const std::string& command, const std::string& terminal_path) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // The five characters take in the "=", so only TERM goes and a TERMINFO stays.
        if (std::strncmp(*entry, "TERM=", 5) != 0) {
            environment.emplace_back(*entry);
        }
    }
    environment.push_back(std::string("TERM=") + console_term);
    const test_support::CStrings envp(std::move(environment));

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The session is made before the file actions run, so opening the terminal without O_NOCTTY
    // gives its new leader a controlling terminal.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, terminal_path.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);

    std::string shell = "/bin/sh";
    std::string dash_c = "-c";
    std::string text = command;
    char* argv[] = {shell.data(), dash_c.data(), text.data(), nullptr};
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, shell.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return failed == 0 ? pid : -1;
}

int wait_for_exit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

bool ended_within(pid_t pid, int guard_ms) {
    const int pidfd = ::pidfd_open(pid, 0);
    if (pidfd < 0) {
        return false;
    }
    pollfd watched{pidfd, POLLIN, 0};
    int ready = 0;
    // A signal starts the wait over with the full guard_ms.
    while ((ready = ::poll(&watched, 1, guard_ms)) < 0 && errno == EINTR) {
    }
    ::close(pidfd);
    return ready == 1;
}

}  // namespace kovrel::runner::testing
