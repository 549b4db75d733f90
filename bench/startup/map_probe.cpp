// kovrel_map_probe PROGRAM [ARG...]: starts PROGRAM with the ARGs on the X display in DISPLAY and prints, on one
// line, the milliseconds from starting it to its first top-level window being mapped and painted, and its resident
// memory (VmRSS, kB) two seconds later; then ends it with Ctrl-C. Used by bench/startup/run under Xvfb.
//
// With no window manager, a top-level window is a child of the root, so the root's substructure events tell when
// it is mapped. Painted means its pixels no longer all equal the root's background at the moment of mapping.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string resident_kb(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return "0";
    }
    std::string text;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<size_t>(got));
    }
    ::close(fd);
    const size_t at = text.find("VmRSS:");
    if (at == std::string::npos) {
        return "0";
    }
    const size_t digits = text.find_first_of("0123456789", at);
    return text.substr(digits, text.find_first_not_of("0123456789", digits) - digits);
}

// True when some pixel of the window differs from the others: Qt leaves the window's background unset, so until
// the first paint it holds one colour (what the root showed there). Qt puts the whole first frame at once, so a few
// rows across the window tell; reading only those keeps the X server free for Kovrel's own requests.
bool painted(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) {
        return false;
    }
    constexpr int rows = 5;
    bool seen = false;
    unsigned long first = 0;
    for (int row = 1; row <= rows; ++row) {
        XImage* image = XGetImage(display, window, 0, attributes.height * row / (rows + 1),
                                  static_cast<unsigned>(attributes.width), 1, AllPlanes, ZPixmap);
        if (image == nullptr) {
            return false;
        }
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, 0);
            if (!seen) {
                first = pixel;
                seen = true;
            } else if (pixel != first) {
                XDestroyImage(image);
                return true;
            }
        }
        XDestroyImage(image);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kovrel_map_probe PROGRAM [ARG...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "kovrel_map_probe: no X display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const Clock::time_point start = Clock::now();
    if (posix_spawn(&pid, argv[1], &actions, nullptr, argv + 1, environ) != 0) {
        std::fprintf(stderr, "kovrel_map_probe: cannot start %s\n", argv[1]);
        return 1;
    }
    posix_spawn_file_actions_destroy(&actions);

    Window shown = None;
    while (shown == None) {
        XEvent event{};
        XNextEvent(display, &event);
        if (event.type == MapNotify && !event.xmap.override_redirect && event.xmap.event == root) {
            shown = event.xmap.window;
        }
    }
    // Polled a millisecond apart, so that the probe does not keep the X server from Kovrel's own requests.
    while (!painted(display, shown)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::string rss = resident_kb(pid);
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    XCloseDisplay(display);
    std::printf("%.1f %s\n", ms, rss.c_str());
    return 0;
}
