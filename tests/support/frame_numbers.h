// What a clip of tests/support/make-numbered-clip holds after an encode, as ffmpeg decodes it: the number each
// frame carries, in the order the frames are shown, and how long its sound lasts.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/c_strings.h"

extern char** environ;

namespace kovrel::test_support {

// Runs `argv` (looked up on PATH, no shell, no input) and hands `take` each piece of its standard output as it
// comes; its errors go to the test's. Throws unless the program ran and exited with 0.
inline void read_program_output(const std::vector<std::string>& argv,
                                const std::function<void(std::string_view piece)>& take) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe: " + std::to_string(errno));
    }
    const CStrings args(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args.data()[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(pipe_fds[0], chunk, sizeof chunk);
        if (got > 0) {
            take(std::string_view(chunk, static_cast<size_t>(got)));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string command;
        for (const std::string& arg : argv) {
            command += (command.empty() ? "" : " ") + arg;
        }
        throw std::runtime_error("failed: " + command);
    }
}

// The number of every frame of `path` in the order shown, every frame passed through as it is stored (none made
// up or dropped to keep a rate). The top sixth of each picture, averaged down to one gray pixel a block, gives
// the bits: blurred edges and a scaled picture still leave each block far nearer black or white than the middle.
inline std::vector<int> frame_numbers(const std::string& path) {
    constexpr int bits = 16;
    std::vector<int> numbers;
    std::string pending;
    read_program_output({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-an", "-fps_mode", "passthrough", "-vf",
                         "crop=iw:ih/6:0:0,scale=16:1:flags=area,format=gray", "-f", "rawvideo", "-"},
                        [&](std::string_view piece) {
                            pending.append(piece);
                            size_t at = 0;
                            for (; at + bits <= pending.size(); at += bits) {
                                int number = 0;
                                for (int bit = 0; bit < bits; ++bit) {
                                    if (static_cast<unsigned char>(pending[at + bit]) >= 128) {
                                        number |= 1 << bit;
                                    }
                                }
                                numbers.push_back(number);
                            }
                            pending.erase(0, at);
                        });
    return numbers;
}

// How many seconds the first sound stream of `path` lasts as decoded: its samples counted, since some streams
// (raw MP3 in AVI among them) state no length of their own.
inline double audio_seconds(const std::string& path) {
    std::string probed;
    read_program_output({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                         "stream=sample_rate,channels", "-of", "default=noprint_wrappers=1", path},
                        [&](std::string_view piece) { probed.append(piece); });
    const auto value = [&](const std::string& key) {
        const size_t at = probed.find(key + "=");
        return at == std::string::npos ? 0L : std::strtol(probed.c_str() + at + key.size() + 1, nullptr, 10);
    };
    const long rate = value("sample_rate");
    const long channels = value("channels");
    if (rate <= 0 || channels <= 0) {
        throw std::runtime_error("no sound stream in " + path);
    }
    size_t bytes = 0;
    read_program_output(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-acodec", "pcm_s16le", "-"},
        [&](std::string_view piece) { bytes += piece.size(); });
    return static_cast<double>(bytes) / static_cast<double>(rate * channels * 2);
}

}  // namespace kovrel::test_support
