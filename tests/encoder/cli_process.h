// Test helpers: kovrel-cli (or any program) run as a child in a folder of its own, either with its output in
// files or on a pty of its own as a user's terminal, where the test can type.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "tests/runner/runner_test_support.h"

extern char** environ;

namespace kovrel::runner::testing {

struct ProgramRun {
    int exit_code = -1;  // the exit code, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

inline int exit_code_of(int wait_status) {
    return WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status) : WEXITSTATUS(wait_status);
}

class SpawnArguments {
  public:
    explicit SpawnArguments(const std::vector<std::string>& argv, const std::string& config_dir) : strings_(argv) {
        for (std::string& s : strings_) {
            argv_.push_back(s.data());
        }
        argv_.push_back(nullptr);
        // No default settings file of the user's: the built-in values with the fallback, then the --set lines;
        // and the test's own cache of what encoders were learned.
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view variable(*entry);
            if (!variable.starts_with("XDG_CONFIG_HOME=") && !variable.starts_with("XDG_CACHE_HOME=")) {
                environment_.emplace_back(*entry);
            }
        }
        environment_.push_back("XDG_CONFIG_HOME=" + config_dir);
        environment_.push_back("XDG_CACHE_HOME=" + config_dir + "/cache");
        for (std::string& s : environment_) {
            envp_.push_back(s.data());
        }
        envp_.push_back(nullptr);
    }
    char* const* argv() { return argv_.data(); }
    char* const* envp() { return envp_.data(); }

  private:
    std::vector<std::string> strings_;
    std::vector<char*> argv_;
    std::vector<std::string> environment_;
    std::vector<char*> envp_;
};

inline int wait_exit_code(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return exit_code_of(status);
}

// Runs argv[0] in `dir` with no input, its output and error in files, and waits for it.
inline ProgramRun run_program(const std::vector<std::string>& argv, const TempDir& dir) {
    const std::string out_path = dir.file(".out");
    const std::string err_path = dir.file(".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    SpawnArguments arguments(argv, dir.file("config"));
    pid_t pid = 0;
    ProgramRun run;
    if (::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, arguments.argv(), arguments.envp()) == 0) {
        run.exit_code = wait_exit_code(pid);
        run.out = read_file(out_path);
        run.err = read_file(err_path);
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

inline ProgramRun run_cli(std::vector<std::string> args, const TempDir& dir) {
    args.insert(args.begin(), KOVREL_CLI_PATH);
    return run_program(args, dir);
}

// Runs kovrel-cli in `dir` as the leader of a new session whose controlling terminal is a fresh pty, so it is
// the terminal's foreground process group, as in a user's terminal; kovrel-cli's pid is also the session's id.
// Reads everything the terminal shows until no process holds the terminal any more, or until `on_output`
// hangs it up; `on_output` sees the output so far after each read and may type (write to the master).
struct TerminalRun {
    int exit_code = -1;
    std::string output;
};

inline TerminalRun run_cli_on_terminal(
    std::vector<std::string> args, const TempDir& dir,
    const std::function<void(const std::string& output, TestPty& terminal)>& on_output) {
    TerminalRun run;
    TestPty pty;
    if (!pty.ok()) {
        return run;
    }
    args.insert(args.begin(), KOVREL_CLI_PATH);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, pty.slave_path().c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    SpawnArguments arguments(args, dir.file("config"));
    pid_t pid = 0;
    const bool started =
        ::posix_spawn(&pid, args[0].c_str(), &actions, &attributes, arguments.argv(), arguments.envp()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (!started) {
        return run;
    }
    char chunk[4096];
    while (pty.master_fd() >= 0) {
        pollfd watch{pty.master_fd(), POLLIN, 0};
        if (::poll(&watch, 1, -1) < 0 && errno == EINTR) {
            continue;
        }
        const ssize_t got = ::read(pty.master_fd(), chunk, sizeof chunk);
        if (got <= 0) {
            break;  // every holder of the terminal has closed it
        }
        run.output.append(chunk, static_cast<size_t>(got));
        on_output(run.output, pty);
    }
    run.exit_code = wait_exit_code(pid);
    return run;
}

// The line a stand-in encoder script prints first, naming its own process group.
inline constexpr const char* print_encoder_group = "echo \"encoder-group=$(cut -d' ' -f5 /proc/$$/stat).\"\n";

// Runs kovrel-cli on a terminal and types Ctrl-C there once the encoder has printed its group (with
// print_encoder_group). `encoder_group` receives that group, or 0 when it never showed.
inline TerminalRun interrupt_when_encoding(std::vector<std::string> args, const TempDir& dir, pid_t& encoder_group) {
    encoder_group = 0;
    return run_cli_on_terminal(std::move(args), dir, [&](const std::string& output, TestPty& terminal) {
        const std::string marker = "encoder-group=";
        const size_t at = output.find(marker);
        const size_t end = output.find('.', at);
        if (encoder_group == 0 && at != std::string::npos && end != std::string::npos) {
            encoder_group = static_cast<pid_t>(std::stol(output.substr(at + marker.size(), end - at - marker.size())));
            ASSERT_EQ(::write(terminal.master_fd(), "\x03", 1), 1);
        }
    });
}

}  // namespace kovrel::runner::testing
