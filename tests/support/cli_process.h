// Test helpers: kovrel-cli (or any program) run as a child in a folder of its own, either with its output in
// files or on a pty of its own as a user's terminal, where the test can type, or killed in the middle of a pass; what
// ffprobe reads of a media file; and the fixture of the tests that run the real encoder on clips made for them.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/c_strings.h"
#include "tests/support/processes.h"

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
    // `environment` holds NAME=VALUE entries that replace the inherited ones.
    SpawnArguments(const std::vector<std::string>& argv, const std::string& config_dir,
                   const std::vector<std::string>& environment)
        : argv_(argv), envp_(environment_of(config_dir, environment)) {}
    char* const* argv() const { return argv_.data(); }
    char* const* envp() const { return envp_.data(); }

  private:
    static std::vector<std::string> environment_of(const std::string& config_dir,
                                                   const std::vector<std::string>& environment) {
        // No default settings file of the user's: the built-in values with the fallback, then the --set lines;
        // and the test's own cache of what encoders were learned.
        std::vector<std::string> replacing = {"XDG_CONFIG_HOME=" + config_dir,
                                              "XDG_CACHE_HOME=" + config_dir + "/cache"};
        replacing.insert(replacing.end(), environment.begin(), environment.end());
        std::vector<std::string> inherited;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view variable(*entry);
            const bool replaced = std::any_of(replacing.begin(), replacing.end(), [&](const std::string& own) {
                return variable.starts_with(own.substr(0, own.find('=') + 1));
            });
            if (!replaced) {
                inherited.emplace_back(*entry);
            }
        }
        inherited.insert(inherited.end(), replacing.begin(), replacing.end());
        return inherited;
    }

    test_support::CStrings argv_;
    test_support::CStrings envp_;
};

inline int wait_exit_code(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return exit_code_of(status);
}

// Starts argv[0] in `dir` with no input, its output and error in the files ".out" and ".err" there; `environment`
// as for SpawnArguments. Its pid, or 0 when it did not start.
inline pid_t spawn_program(const std::vector<std::string>& argv, const TempDir& dir,
                           const std::vector<std::string>& environment = {}) {
    const std::string out_path = dir.file(".out");
    const std::string err_path = dir.file(".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    SpawnArguments arguments(argv, dir.file("config"), environment);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, arguments.argv(), arguments.envp()) != 0) {
        pid = 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs argv[0] as spawn_program does, and waits for it.
inline ProgramRun run_program(const std::vector<std::string>& argv, const TempDir& dir,
                              const std::vector<std::string>& environment = {}) {
    ProgramRun run;
    if (const pid_t pid = spawn_program(argv, dir, environment); pid != 0) {
        run.exit_code = wait_exit_code(pid);
        run.out = read_file(dir.file(".out"));
        run.err = read_file(dir.file(".err"));
    }
    return run;
}

inline ProgramRun run_cli(std::vector<std::string> args, const TempDir& dir,
                          const std::vector<std::string>& environment = {}) {
    args.insert(args.begin(), KOVREL_CLI_PATH);
    return run_program(args, dir, environment);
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
    SpawnArguments arguments(args, dir.file("config"), {});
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

// kovrel-cli killed with SIGKILL in the middle of a pass.
struct KilledRun {
    int exit_code = -1;
    pid_t encoder_group = 0;  // as the encoder reported it; 0 when it never did
    bool all_ended = false;   // every process kovrel-cli had started ended, and every process of their groups
};

// Runs kovrel-cli in `dir` (as run_cli does) until its encoder runs report_group_when_ready, then kills it with
// SIGKILL and waits for everything it had started to end.
inline KilledRun kill_cli_when_ready(std::vector<std::string> args, const TempDir& dir,
                                     const std::vector<std::string>& environment = {}) {
    KilledRun run;
    const int ready_fd = open_ready_fifo(dir);
    if (ready_fd < 0) {
        return run;
    }
    args.insert(args.begin(), KOVREL_CLI_PATH);
    const pid_t cli = spawn_program(args, dir, environment);
    if (cli == 0) {
        ::close(ready_fd);
        return run;
    }
    run.encoder_group = read_reported_group(ready_fd);
    run.all_ended = kill_and_wait_for_all_it_started(cli, run.exit_code);
    return run;
}

// What ffprobe reads of one stream of a media file.
struct StreamFacts {
    std::string codec;  // ffprobe's codec name; "unknown" for a stream it has no decoder for
    std::string tag;    // the stream's fourcc or format tag
    int width = 0;
    int height = 0;
    long bit_rate = 0;  // bits per second; 0 when ffprobe reads none
};

// The first stream of each type ("video", "audio") of a media file.
inline std::map<std::string, StreamFacts> probe_streams(const std::string& path, const TempDir& dir) {
    const ProgramRun probe =
        run_program({"/usr/bin/ffprobe", "-v", "error", "-show_entries",
                     "stream=codec_type,codec_name,codec_tag_string,width,height,bit_rate", "-of", "default", path},
                    dir);
    std::map<std::string, StreamFacts> streams;
    std::map<std::string, std::string> entries;
    for (const std::string& line : terminal_lines(probe.out)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            entries[line.substr(0, equals)] = line.substr(equals + 1);
        } else if (line == "[/STREAM]") {
            // Values ffprobe cannot read show as "N/A", which strtol takes as 0.
            streams.try_emplace(entries["codec_type"],
                                StreamFacts{entries["codec_name"], entries["codec_tag_string"],
                                            static_cast<int>(std::strtol(entries["width"].c_str(), nullptr, 10)),
                                            static_cast<int>(std::strtol(entries["height"].c_str(), nullptr, 10)),
                                            std::strtol(entries["bit_rate"].c_str(), nullptr, 10)});
            entries.clear();
        }
    }
    return streams;
}

// Codec of each stream type ("video", "audio") of a media file, as ffprobe reads it.
inline std::map<std::string, std::string> stream_codecs(const std::string& path, const TempDir& dir) {
    std::map<std::string, std::string> codecs;
    for (const auto& [type, facts] : probe_streams(path, dir)) {
        codecs[type] = facts.codec;
    }
    return codecs;
}

class RealEncoder : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { media = std::make_unique<TempDir>(); }
    static void TearDownTestSuite() { media.reset(); }

    // A clip of `seconds` seconds, mpeg4 video and pcm audio, made on first use.
    static std::string clip(int seconds) {
        const std::string path = media->file("clip" + std::to_string(seconds) + ".avi");
        if (!std::filesystem::exists(path)) {
            const ProgramRun made = run_program({KOVREL_MAKE_CLIP, path, std::to_string(seconds)}, *media);
            EXPECT_EQ(made.exit_code, 0) << made.err;
        }
        return path;
    }

    static std::vector<std::string> job_args(const std::string& source, std::vector<std::string> settings) {
        std::vector<std::string> args = {"encode", "--set", "srcfile=" + source, "--set", "destfile=out.avi"};
        for (const std::string& setting : settings) {
            args.insert(args.end(), {"--set", setting});
        }
        return args;
    }

    static inline std::unique_ptr<TempDir> media;
    TempDir dir;
};

}  // namespace kovrel::runner::testing
