#include "cli/encode.h"

#include <poll.h>
#include <unistd.h>

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "cli/job_log.h"
#include "cli/options.h"
#include "core/job_outcome.h"
#include "platform/debug_log.h"
#include "platform/files.h"
#include "platform/signal_pipe.h"
#include "runner/encoder_process.h"
#include "runner/job_run.h"
#include "runner/pty/pty.h"
#include "runner/reply_port.h"

namespace kovrel::cli {

namespace {

// Readiness of the reply port, the signal pipe, the job watcher's end and the job's own console.
struct Wakeup {
    bool message = false;
    bool signal = false;
    bool watcher_ended = false;
    bool console = false;
};

Wakeup wait_for_wakeup(int port_fd, int signal_fd, int watcher_fd, int console_fd, int timeout_ms) {
    pollfd watch[4] = {{port_fd, POLLIN, 0}, {signal_fd, POLLIN, 0}, {watcher_fd, POLLIN, 0}, {console_fd, POLLIN, 0}};
    while (::poll(watch, 4, timeout_ms) < 0 && errno == EINTR) {
    }
    return {(watch[0].revents & POLLIN) != 0, (watch[1].revents & POLLIN) != 0, (watch[2].revents & POLLIN) != 0,
            (watch[3].revents & (POLLIN | POLLHUP | POLLERR)) != 0};
}

// How often a split job's progress is written.
constexpr int split_progress_ms = 500;

// The stop signal that came while the job was being planned, or 0.
int stopped_before_the_job(platform::SignalPipe& stop_signals) {
    pollfd watch{stop_signals.fd(), POLLIN, 0};
    return ::poll(&watch, 1, 0) > 0 ? stop_signals.take() : 0;
}

// A split job's chunks' progress, as the encoder's own status line would show on the terminal: rewritten in
// place, and ended before anything else is written.
class SplitProgress {
  public:
    void show(const runner::RunProgress& progress) {
        if (progress.split && progress.status) {
            write_out(core::status_line(*progress.status) + "\r");
            shown_ = true;
        }
    }
    void end_line() {
        if (std::exchange(shown_, false)) {
            write_out("\n");
        }
    }

  private:
    static void write_out(const std::string& text) { platform::write_all(STDOUT_FILENO, text); }
    bool shown_ = false;
};

// How often the status line is redrawn on a terminal; also how often a split job's progress is read there.
constexpr int status_redraw_ms = 250;
// The size of the terminal the encoder runs on when its output goes to the log.
constexpr runner::TerminalSize console_size{24, 80};

// The job's one status line on the terminal: its pass, percent, time left, the encoder's speed and the size
// written so far, redrawn in place on standard error.
class StatusLine {
  public:
    // At most once a redraw's time, however often the encoder writes.
    void show(const runner::RunProgress& progress) {
        const auto now = std::chrono::steady_clock::now();
        if (!shown_.empty() && now - drawn_at_ < std::chrono::milliseconds(status_redraw_ms)) {
            return;
        }
        drawn_at_ = now;
        std::string line;
        if (progress.pass == 0) {
            line = "starting";
        } else {
            line = "pass " + std::to_string(progress.pass) + " of " + std::to_string(progress.count);
            if (progress.status) {
                line += ", " + std::to_string(std::clamp(progress.status->percent, 0, 100)) + "%";
            }
            if (progress.pass_left) {
                line += ", " + core::clock_text(std::chrono::duration_cast<std::chrono::seconds>(*progress.pass_left)) +
                        " left";
            }
            if (progress.status && progress.status->fps > 0) {
                char fps[32] = {};
                std::snprintf(fps, sizeof fps, "%.0f fps", progress.status->fps);
                line += std::string(", ") + fps;
            }
            if (progress.written > 0) {
                line += ", " + core::size_text(progress.written);
            }
        }
        winsize size{};
        const size_t width = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col - 1 : 79;
        line = line.substr(0, width);
        if (line != shown_) {
            write_err("\r" + line + "\x1b[K");
            shown_ = std::move(line);
        }
    }
    // Before any other line is written, and at the end.
    void erase() {
        if (!shown_.empty()) {
            write_err("\r\x1b[K");
            shown_.clear();
        }
    }

  private:
    static void write_err(const std::string& text) { platform::write_all(STDERR_FILENO, text); }
    std::string shown_;
    std::chrono::steady_clock::time_point drawn_at_{};
};

// Where the encoder's output goes while the job runs: the terminal itself (today's output, -v), or a pty of the
// job's own that kovrel-cli reads into the job's log and the run, while the terminal shows one status line.
struct Display {
    std::unique_ptr<runner::Pty> pty;  // none: the encoder writes to the terminal
    JobLog log;
    StatusLine status;
    bool console_open = true;
};

void read_console(Display& display, runner::JobRun& run) {
    char chunk[4096];
    while (display.console_open) {
        const runner::ReadResult got = display.pty->read(chunk, sizeof chunk);
        if (got.status != runner::ReadStatus::data) {
            display.console_open = got.status != runner::ReadStatus::failed;
            return;
        }
        const std::string_view bytes(chunk, got.bytes);
        display.log.write(bytes);
        run.feed_output(bytes);
    }
}

// The job's log beside its destination, once the job is known to run; nothing when it cannot be had, after the
// refusal on `err`.
std::optional<JobLogOpening> open_log(const std::string& path, core::MessageSink& err) {
    const JobLogOpening opened = open_job_log(path);
    if (opened.not_regular) {
        err.write("kovrel-cli: the log " + path +
                  " is not a regular file: move it away, choose another destfile, or run with -v\n");
        return std::nullopt;
    }
    if (opened.fd < 0) {
        err.write("kovrel-cli: cannot write the log " + path + ": " + std::strerror(opened.error) +
                  ": choose another destfile, or run with -v\n");
        return std::nullopt;
    }
    return opened;
}

}  // namespace

runner::SplitRequest split_request(std::optional<int> chunks) {
    return {chunks && *chunks != 1, chunks && *chunks != chunks_auto ? chunks : std::nullopt};
}

int run_encode(const core::EncodeSettings& settings, std::optional<core::EncoderForms> forms, std::optional<int> chunks,
               bool verbose, core::MessageSink& err) {
    // Besides Ctrl-C, a hang-up of the terminal and a plain kill must stop the encoder too: it runs in a process
    // group of its own, so neither reaches it. A signal kovrel-cli was started with ignored stays ignored.
    const std::unique_ptr<platform::SignalPipe> stop_signals = platform::SignalPipe::install_stop_signals();
    const std::unique_ptr<runner::ReplyPort> port = runner::ReplyPort::create();
    if (stop_signals == nullptr || port == nullptr) {
        err.write("kovrel-cli: cannot wait for the encoder\n");
        return exit_failed;
    }
    // On a terminal the encoder's output would bury the job's progress: it goes to the job's log instead.
    Display display;
    if (!verbose && ::isatty(STDERR_FILENO) == 1) {
        display.pty = runner::Pty::open();
        if (display.pty == nullptr) {
            err.write(std::string("kovrel-cli: cannot read the encoder's output: ") + std::strerror(errno) +
                      ": run with -v\n");
            return exit_failed;
        }
        keep_line_ends(*display.pty);
        display.pty->set_size(console_size);
    }
    const bool on_status_line = display.pty != nullptr;
    if (on_status_line) {
        platform::set_debug_log_fd(-1);  // the terminal shows the status line: the job's lines are in its log
    }
    core::MessageSink& job_lines = on_status_line ? static_cast<core::MessageSink&>(display.log) : err;
    runner::RunMessage message;
    // The terminal kovrel-cli runs in, or the job's own pty.
    const runner::Console console{on_status_line ? display.pty->slave_path() : std::string()};
    runner::EncoderProcess process(*port, message);  // after what its thread uses, so it ends first
    runner::JobRun run(process, console, job_lines, job_lines);

    const runner::SplitRequest split = split_request(chunks);
    runner::JobInputs inputs = runner::learn_job(settings, forms, split, stop_signals->fd());
    inputs.facts.front_end = core::FrontEnd::cli;
    if (const int number = stopped_before_the_job(*stop_signals)) {
        err.write("kovrel-cli: stopped before the job began\n");
        return exit_signalled_base + number;
    }
    if (inputs.split.cut) {
        err.write("kovrel-cli: split into " + std::to_string(inputs.split.cut->chunks) + " chunks\n");
    }
    std::string log_path;   // the job's log, while it is there
    bool made_log = false;  // the job made it: it goes when the job is done
    const auto ended = [&](const runner::RunEvent& event) {
        const bool done = event.outcome.kind == core::JobOutcome::Kind::done;
        std::string line = "kovrel-cli: " + core::outcome_line(event.outcome) + "\n";
        if (!log_path.empty()) {
            display.log.write(line);
            if (done && made_log) {
                ::unlink(log_path.c_str());
            } else {
                line.insert(line.size() - 1, "; the encoder's output is in " + log_path);
            }
        }
        display.status.erase();
        err.write(line);
        return done ? exit_ok : exit_failed;
    };
    if (const std::optional<core::JobOutcome> refusal = run.prepare(settings, inputs)) {
        return ended({runner::RunEvent::Kind::ended, 0, 0, *refusal});
    }
    if (on_status_line) {
        const std::string path = log_path_of(settings.destfile);
        const std::optional<JobLogOpening> opened = open_log(path, err);
        if (!opened) {
            run.cancel();
            return exit_failed;
        }
        display.log.open(opened->fd);
        log_path = path;
        made_log = opened->made;
    }
    runner::RunEvent event = run.begin();
    int stopped_by = 0;  // the signal that stopped the job
    bool watcher_ended = false;
    SplitProgress progress;
    const int timeout_ms = on_status_line ? status_redraw_ms : run.split() ? split_progress_ms : -1;
    while (event.kind != runner::RunEvent::Kind::ended) {
        // Until the first stop: a job that is stopping need not hear of the watcher again.
        const int watcher_fd = stopped_by == 0 && !watcher_ended ? process.job_watcher().ended_fd() : -1;
        const int console_fd = on_status_line && display.console_open ? display.pty->master_fd() : -1;
        const Wakeup wakeup = wait_for_wakeup(port->fd(), stop_signals->fd(), watcher_fd, console_fd, timeout_ms);
        if (on_status_line) {
            if (wakeup.console) {
                read_console(display, run);
            }
            display.status.show(run.progress());
        } else {
            progress.show(run.progress());
        }
        if (wakeup.watcher_ended) {
            // Killed from outside: nothing would clean up after this job if kovrel-cli ended now, so it is stopped.
            watcher_ended = true;
            progress.end_line();
            display.status.erase();
            err.write("kovrel-cli: the job watcher has ended: stopping the job\n");
            run.stop(runner::watcher_ended_reason);
        }
        if (wakeup.signal) {
            const int number = stop_signals->take();
            if (stopped_by == 0 && number != 0) {
                stopped_by = number;
                run.stop();
            }
        }
        const runner::RunMessage* const done = wakeup.message ? port->get_msg() : nullptr;
        if (done == nullptr) {
            continue;
        }
        progress.end_line();
        if (on_status_line) {
            read_console(display, run);  // what the pass wrote before it ended
        }
        event = run.complete(*done);
    }
    const int exit_code = ended(event);
    if (on_status_line) {
        platform::set_debug_log_fd(STDERR_FILENO);
    }
    return stopped_by != 0 ? exit_signalled_base + stopped_by : exit_code;
}

}  // namespace kovrel::cli
