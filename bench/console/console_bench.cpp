// The console under a flood: a child writes 50 MB of encoder-like output (progress lines rewritten with '\r'
// and a full line now and then) to /dev/null, then the same through the pty to the console window; prints the
// wall times, their ratio, and the console's memory after one and after two floods.
//
//   console_bench [MEGABYTES]             the flood (50 MB unless given)
//   console_bench --command 'COMMAND'     the same for any shell command, e.g. a real mencoder encode
// QT_QPA_PLATFORM=offscreen when there is no display.
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "runner/console.h"
#include "tests/runner/pty/terminal_child.h"
#include "ui/console/console_window.h"

namespace {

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

long resident_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
        }
    }
    return -1;
}

// Runs the command on the console's pty and returns its wall time in seconds; the event loop drains the console
// meanwhile and the child's end is seen through a pidfd.
double run_on_console(const std::string& command, const std::string& terminal) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = kovrel::runner::testing::start_on_terminal(command, terminal);
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pid <= 0 || pidfd < 0) {
        std::fprintf(stderr, "cannot start the child\n");
        std::exit(1);
    }
    QEventLoop loop;
    QSocketNotifier ended(pidfd, QSocketNotifier::Read);
    QObject::connect(&ended, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    loop.exec();
    kovrel::runner::testing::wait_for_exit(pid);
    ::close(pidfd);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
        return write_flood(std::atoll(argv[2]));
    }
    const bool custom = argc == 3 && std::strcmp(argv[1], "--command") == 0;
    const long long megabytes = argc == 2 ? std::atoll(argv[1]) : 50;
    QApplication application(argc, argv);
    auto window =
        kovrel::ui::ConsoleWindow::create(*kovrel::runner::parse_console_spec(kovrel::runner::console_spec_text));
    if (window == nullptr) {
        return 1;
    }
    window->show();
    const std::string terminal = window->console().terminal_path;
    const std::string writer =
        custom ? "{ " + std::string(argv[2]) + "; }"
               : "exec '" + std::string(argv[0]) + "' --write " + std::to_string(megabytes * 1024 * 1024);

    const long before_kib = resident_kib("VmRSS:");
    const double null_s = run_on_console(writer + " > /dev/null", terminal);
    const double console_s = run_on_console(writer, terminal);
    const long after_one_kib = resident_kib("VmRSS:");
    run_on_console(writer, terminal);
    const long after_two_kib = resident_kib("VmRSS:");

    if (custom) {
        std::printf("to /dev/null: %.3f s\nto the console: %.3f s\n", null_s, console_s);
    } else {
        std::printf("%lld MB to /dev/null: %.3f s\n", megabytes, null_s);
        std::printf("%lld MB to the console: %.3f s (%.1f MB/s)\n", megabytes, console_s,
                    static_cast<double>(megabytes) / console_s);
    }
    std::printf("ratio: %.2f\n", console_s / null_s);
    std::printf("console memory (RSS): %ld KiB before, %ld KiB after one flood, %ld KiB after two (peak %ld KiB)\n",
                before_kib, after_one_kib, after_two_kib, resident_kib("VmHWM:"));
    return 0;
}
