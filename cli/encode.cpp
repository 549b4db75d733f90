#include "cli/encode.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include "cli/options.h"
#include "platform/files.h"
#include "platform/signal_pipe.h"
#include "runner/encoder_process.h"
#include "runner/job_run.h"
#include "runner/reply_port.h"

namespace kovrel::cli {

namespace {

// Readiness of the reply port, the signal pipe and the job watcher's end.
struct Wakeup {
    bool message = false;
    bool signal = false;
    bool watcher_ended = false;
};

Wakeup wait_for_wakeup(int port_fd, int signal_fd, int watcher_fd, int timeout_ms) {
    pollfd watch[3] = {{port_fd, POLLIN, 0}, {signal_fd, POLLIN, 0}, {watcher_fd, POLLIN, 0}};
    while (::poll(watch, 3, timeout_ms) < 0 && errno == EINTR) {
    }
    return {(watch[0].revents & POLLIN) != 0, (watch[1].revents & POLLIN) != 0, (watch[2].revents & POLLIN) != 0};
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

}  // namespace

int run_encode(const core::EncodeSettings& settings, std::optional<core::EncoderForms> forms, std::optional<int> chunks,
               core::MessageSink& err) {
    // Besides Ctrl-C, a hang-up of the terminal and a plain kill must stop the encoder too: it runs in a process
    // group of its own, so neither reaches it. A signal kovrel-cli was started with ignored stays ignored.
    const std::unique_ptr<platform::SignalPipe> stop_signals = platform::SignalPipe::install_stop_signals();
    const std::unique_ptr<runner::ReplyPort> port = runner::ReplyPort::create();
    if (stop_signals == nullptr || port == nullptr) {
        err.write("kovrel-cli: cannot wait for the encoder\n");
        return exit_failed;
    }
    runner::RunMessage message;
    const runner::Console console;                   // the terminal kovrel-cli runs in
    runner::EncoderProcess process(*port, message);  // after what its thread uses, so it ends first
    runner::JobRun run(process, console, err, err);

    const runner::SplitRequest split{chunks && *chunks != 1, chunks && *chunks != chunks_auto ? chunks : std::nullopt};
    const runner::JobInputs inputs = runner::learn_job(settings, forms, split, stop_signals->fd());
    if (const int number = stopped_before_the_job(*stop_signals)) {
        err.write("kovrel-cli: stopped before the job began\n");
        return exit_signalled_base + number;
    }
    if (inputs.split.cut) {
        err.write("kovrel-cli: split into " + std::to_string(inputs.split.cut->chunks) + " chunks\n");
    }
    const auto ended = [&err](const runner::RunEvent& event) {
        err.write("kovrel-cli: " + core::outcome_line(event.outcome) + "\n");
        return event.outcome.kind == core::JobOutcome::Kind::done ? exit_ok : exit_failed;
    };
    if (const std::optional<core::JobOutcome> refusal = run.prepare(settings, inputs)) {
        return ended({runner::RunEvent::Kind::ended, 0, 0, *refusal});
    }
    runner::RunEvent event = run.begin();
    int stopped_by = 0;  // the signal that stopped the job
    bool watcher_ended = false;
    SplitProgress progress;
    while (event.kind != runner::RunEvent::Kind::ended) {
        // Until the first stop: a job that is stopping need not hear of the watcher again.
        const int watcher_fd = stopped_by == 0 && !watcher_ended ? process.job_watcher().ended_fd() : -1;
        const Wakeup wakeup =
            wait_for_wakeup(port->fd(), stop_signals->fd(), watcher_fd, run.split() ? split_progress_ms : -1);
        progress.show(run.progress());
        if (wakeup.watcher_ended) {
            // Killed from outside: nothing would clean up after this job if kovrel-cli ended now, so it is stopped.
            watcher_ended = true;
            progress.end_line();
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
        event = run.complete(*done);
    }
    const int exit_code = ended(event);
    return stopped_by != 0 ? exit_signalled_base + stopped_by : exit_code;
}

}  // namespace kovrel::cli
