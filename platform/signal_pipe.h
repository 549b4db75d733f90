// Signals turned into a readable descriptor (a self-pipe), so a loop learns of them between its other wake-ups
// instead of inside a signal handler: poll in kovrel-cli, a QSocketNotifier in the window.
#pragma once

#include <array>
#include <csignal>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

namespace kovrel::platform {

// What becomes of a signal that the program was started with ignored (under nohup, in the background of a
// script).
enum class IgnoredAtStart { stay_ignored, caught };

// A signal to catch, and what becomes of it when it was ignored at start.
struct WantedSignal {
    int number = 0;
    IgnoredAtStart ignored = IgnoredAtStart::stay_ignored;
};

// The signals that ask Kovrel to end: Ctrl-C, a hang-up of the terminal (a logout, a closed terminal) and a
// plain kill. Each front end stops its job on them and ends.
inline constexpr std::array<int, 3> stop_signals = {SIGINT, SIGHUP, SIGTERM};

class SignalPipe {
  public:
    // Null when the pipe or a handler cannot be set up. Only one may exist at a time.
    static std::unique_ptr<SignalPipe> install(std::initializer_list<WantedSignal> wanted_signals);
    // The stop signals. Ctrl-C is `interrupt` when it was ignored at start; the others then stay ignored (a
    // program started under nohup keeps on after a hang-up).
    static std::unique_ptr<SignalPipe> install_stop_signals(IgnoredAtStart interrupt = IgnoredAtStart::stay_ignored);
    ~SignalPipe();  // puts the previous handling of each caught signal back
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    // Readable while a caught signal waits.
    int fd() const { return read_fd_; }
    // The first signal that waited (the pipe is then empty), or 0.
    int take();

  private:
    struct Caught {
        int number = 0;
        struct sigaction previous {};
    };

    SignalPipe(int read_fd, int write_fd) : read_fd_(read_fd), write_fd_(write_fd) {}
    static std::unique_ptr<SignalPipe> install_each(std::span<const WantedSignal> wanted_signals);

    int read_fd_ = -1;
    int write_fd_ = -1;
    std::vector<Caught> caught_;
};

}  // namespace kovrel::platform
