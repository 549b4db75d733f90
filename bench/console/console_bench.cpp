// The console under a flood: a child writes 50 MB of encoder-like output (progress lines rewritten with '\r'
// and a full line now and then) three ways: to /dev/null; through a pty of its own that a trivial reader drains
// (no emulation: what the kernel's tty layer costs); and through the pty to the console window. Prints the median
// wall times of the child, the two ratios, how long the console took after the child's end to show all output,
// and the console's memory after one and after two floods.
//
//   console_bench [MEGABYTES]             the flood (50 MB unless given)
//   console_bench --command 'COMMAND'     the same for any shell command, e.g. a real mencoder encode
// QT_QPA_PLATFORM=offscreen when there is no display.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/encoder_status.h"
#include "runner/console.h"
#include "runner/pidfd.h"
#include "runner/pty/pty.h"
#include "tests/support/terminal_child.h"
#include "ui/console/console_window.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int runs = 5;

// The child: `bytes` of output in writes of 4 KiB, as an encoder prints it.
int write_flood(long long bytes) {
    std::string block;
    int frame = 0;
    while (block.size() < 4096 * 16) {
        ++frame;
        char line[128] = {};
        if (frame % 25 == 0) {
            std::snprintf(line, sizeof line, "Skipping frame %d!\n", frame);
        } else {
            std::snprintf(line, sizeof line,
                          "Pos: %5.1fs %6df (%2d%%) 42.00fps Trem:   1min  12mb  A-V:0.000 [800:128]\r", frame / 25.0,
                          frame, frame % 100);
        }
        block += line;
    }
    long long left = bytes;
    while (left > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<long long>(left, 4096));
        for (std::size_t done = 0; done < chunk;) {
            const ssize_t put =
                ::write(1, block.data() + (static_cast<std::size_t>(bytes - left) % (block.size() - 4096)) + done,
                        chunk - done);
            if (put <= 0) {
                return 1;
            }
            done += static_cast<std::size_t>(put);
        }
        left -= static_cast<long long>(chunk);
    }
    return 0;
}

long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
        }
    }
    return -1;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Child {
    pid_t pid = -1;
    int pidfd = -1;
};

Child start(const std::string& command, const std::string& terminal) {
    Child child;
    child.pid = kovrel::runner::testing::start_on_terminal(command, terminal);
    child.pidfd = child.pid > 0 ? ::pidfd_open(child.pid, 0) : -1;
    if (child.pidfd < 0) {
        std::fprintf(stderr, "cannot start the child\n");
        std::exit(1);
    }
    return child;
}

void reap(const Child& child) {
    kovrel::runner::testing::wait_for_exit(child.pid);
    ::close(child.pidfd);
}

// Runs the command on the console's pty and returns the child's wall time in seconds; the event loop runs the
// console meanwhile and the child's end is seen through a pidfd. `caught_up_s` is how much longer the console
// took to show the last of the output.
double run_on_console(kovrel::ui::ConsoleWindow& window, const std::string& command, double& caught_up_s) {
    const auto started = Clock::now();
    const Child child = start(command, window.console().terminal_path);
    {
        QEventLoop loop;
        QSocketNotifier ended(child.pidfd, QSocketNotifier::Read);
        QObject::connect(&ended, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const double child_s = seconds_since(started);
    reap(child);
    // The child's last bytes may still be in the pty for a moment; they are a few KiB at most.
    const auto ended = Clock::now();
    QEventLoop loop;
    QObject::connect(&window, &kovrel::ui::ConsoleWindow::output_arrived, &loop, [&] {
        if (window.backlog().pending_bytes() == 0) {
            loop.quit();
        }
    });
    if (window.backlog().pending_bytes() > 0) {
        loop.exec();
    }
    caught_up_s = seconds_since(ended);
    return child_s;
}

// The same child on a pty of its own, drained by a reader that only throws the bytes away.
double run_on_drained_pty(const std::string& command) {
    const std::unique_ptr<kovrel::runner::Pty> pty = kovrel::runner::Pty::open();
    if (pty == nullptr) {
        std::fprintf(stderr, "cannot open a pty\n");
        std::exit(1);
    }
    const auto started = Clock::now();
    const Child child = start(command, pty->slave_path());
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        pollfd watched[2] = {{pty->master_fd(), POLLIN, 0}, {child.pidfd, POLLIN, 0}};
        ::poll(watched, 2, -1);
        if (watched[1].revents != 0) {
            break;
        }
        while (pty->read(buffer.data(), buffer.size()).status == kovrel::runner::ReadStatus::data) {
        }
    }
    const double child_s = seconds_since(started);
    reap(child);
    return child_s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
        return write_flood(std::atoll(argv[2]));
    }
    const bool custom = argc == 3 && std::strcmp(argv[1], "--command") == 0;
    const long long megabytes = argc == 2 ? std::atoll(argv[1]) : 50;
    QApplication application(argc, argv);
    auto window = kovrel::ui::ConsoleWindow::create(kovrel::runner::console_description);
    if (window == nullptr) {
        return 1;
    }
    window->show();
    // As in the Kovrel window, the encoder's status is read from what the console shows.
    kovrel::core::EncoderStatusReader status;
    window->set_feed_hook([&status](std::string_view piece) { status.feed(piece); });
    const std::string terminal = window->console().terminal_path;
    const std::string writer =
        custom ? "{ " + std::string(argv[2]) + "; }"
               : "exec '" + std::string(argv[0]) + "' --write " + std::to_string(megabytes * 1024 * 1024);

    const long before_kib = status_kib("VmRSS:");
    std::vector<double> null_s;
    std::vector<double> pty_s;
    std::vector<double> console_s;
    std::vector<double> caught_up_s;
    long after_one_kib = 0;
    for (int run = 0; run < runs; ++run) {
        double caught_up = 0;
        null_s.push_back(run_on_console(*window, writer + " > /dev/null", caught_up));
        pty_s.push_back(run_on_drained_pty(writer));
        console_s.push_back(run_on_console(*window, writer, caught_up));
        caught_up_s.push_back(caught_up);
        if (run == 0) {
            after_one_kib = status_kib("VmRSS:");
        }
    }
    const long after_all_kib = status_kib("VmRSS:");

    const std::string what = custom ? std::string("the command") : std::to_string(megabytes) + " MB";
    std::printf("median of %d runs\n", runs);
    std::printf("%s to /dev/null: %.3f s\n", what.c_str(), median(null_s));
    std::printf("%s through a pty drained by a trivial reader: %.3f s\n", what.c_str(), median(pty_s));
    std::printf("%s to the console: %.3f s", what.c_str(), median(console_s));
    if (!custom) {
        std::printf(" (%.1f MB/s)", static_cast<double>(megabytes) / median(console_s));
    }
    std::printf("; all of it shown %.3f s after the writer ended\n", median(caught_up_s));
    std::printf("ratio console / dev-null: %.2f\n", median(console_s) / median(null_s));
    std::printf("ratio console / drained pty: %.2f\n", median(console_s) / median(pty_s));
    std::printf("console memory (RSS): %ld KiB before, %ld KiB after one run, %ld KiB after %d (peak %ld KiB)\n",
                before_kib, after_one_kib, after_all_kib, runs, status_kib("VmHWM:"));
    const kovrel::runner::OutputBacklog& backlog = window->backlog();
    std::printf("backlog: peak %.1f KiB of %zu KiB allowed, %.1f MB dropped unseen\n",
                static_cast<double>(backlog.peak_bytes()) / 1024, backlog.limit_bytes() / 1024,
                static_cast<double>(backlog.dropped_bytes()) / (1024 * 1024));
    return 0;
}
