#include "cli/encode.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "cli/options.h"
#include "core/passes.h"
#include "platform/signal_pipe.h"
#include "runner/encoder_process.h"
#include "runner/encoder_starter.h"
#include "runner/job_facts.h"
#include "runner/reply_port.h"
#include "runner/split_source.h"

namespace kovrel::cli {

namespace {

// Besides Ctrl-C, a hang-up of the terminal and a plain kill must stop the encoder too: it runs in a process
// group of its own, so neither reaches it. A signal kovrel-cli was started with ignored stays ignored.
std::unique_ptr<platform::SignalPipe> install_stop_signals() {
    return platform::SignalPipe::install({{SIGINT}, {SIGHUP}, {SIGTERM}});
}

// The window's part of a job, without a window: the progress text is a status line, the pages are nothing,
// and a pass sent to the window waits for the loop to start it.
class TerminalJob final : public core::JobView {
  public:
    TerminalJob(const core::EncodeSettings& settings, core::MessageSink& err) : settings_(settings), err_(err) {}

    core::EncodeSettings current_settings() const override { return settings_; }
    void set_busy_text(std::string_view text) override { err_.write(text); }
    void show_busy_page() override {}
    void show_settings_pages() override {}
    void send_encode_pass(long pass) override { pending_pass_ = pass; }
    void job_ended(const core::JobOutcome& outcome) override {
        err_.write("kovrel-cli: " + core::outcome_line(outcome) + "\n");
    }

    void start_pending_pass(core::PassSequencer& sequencer) {
        while (const std::optional<long> pass = std::exchange(pending_pass_, std::nullopt)) {
            sequencer.encode_pass(*pass);
        }
    }

  private:
    const core::EncodeSettings& settings_;
    core::MessageSink& err_;
    std::optional<long> pending_pass_;
};

// Readiness of the reply port and the signal pipe.
struct Wakeup {
    bool message = false;
    bool signal = false;
};

Wakeup wait_for_wakeup(int port_fd, int signal_fd, int timeout_ms) {
    pollfd watch[2] = {{port_fd, POLLIN, 0}, {signal_fd, POLLIN, 0}};
    while (::poll(watch, 2, timeout_ms) < 0 && errno == EINTR) {
    }
    return {(watch[0].revents & POLLIN) != 0, (watch[1].revents & POLLIN) != 0};
}

// How often a split job's progress is written.
constexpr int split_progress_ms = 500;

// Tells the starter whether the job is split, and says so. A stop signal ends a long read of the source at once
// (`stop_fd` is the signal pipe): the caller then looks at the pipe before the job starts.
void plan_split(const core::EncodeSettings& settings, const core::JobFacts& facts, std::optional<int> chunks,
                int stop_fd, runner::RunnerEncoderStarter& starter, core::MessageSink& err) {
    if (!chunks || *chunks == 1) {
        return;
    }
    const std::optional<int> wanted = *chunks == chunks_auto ? std::nullopt : chunks;
    const std::variant<runner::SplitPlan, std::string> plan =
        runner::plan_split(settings, facts.forms, wanted, stop_fd);
    if (const auto* split = std::get_if<runner::SplitPlan>(&plan)) {
        err.write("kovrel-cli: split into " + std::to_string(split->chunks) + " chunks\n");
    }
    starter.plan_next_job(settings, plan);
}

// The stop signal that came while the job was being planned, or 0.
int stopped_before_the_job(platform::SignalPipe& stop_signals) {
    pollfd watch{stop_signals.fd(), POLLIN, 0};
    return ::poll(&watch, 1, 0) > 0 ? stop_signals.take() : 0;
}

// A split job's chunks' progress, as the encoder's own status line would show on the terminal: rewritten in
// place, and ended before anything else is written.
class SplitProgress {
  public:
    void show(runner::RunnerEncoderStarter& starter) {
        if (const std::optional<core::EncoderStatus> status = starter.split_progress()) {
            write_out(core::status_line(*status) + "\r");
            shown_ = true;
        }
    }
    void end_line() {
        if (std::exchange(shown_, false)) {
            write_out("\n");
        }
    }

  private:
    static void write_out(const std::string& text) {
        [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    }
    bool shown_ = false;
};

}  // namespace

int run_encode(const core::EncodeSettings& settings, std::optional<core::EncoderForms> forms, std::optional<int> chunks,
               core::MessageSink& err) {
    const std::unique_ptr<platform::SignalPipe> stop_signals = install_stop_signals();
    const std::unique_ptr<runner::ReplyPort> port = runner::ReplyPort::create();
    if (stop_signals == nullptr || port == nullptr) {
        err.write("kovrel-cli: cannot wait for the encoder\n");
        return exit_failed;
    }
    runner::RunMessage message;
    const runner::Console console;  // the terminal kovrel-cli runs in
    core::CommandBuffer buffer;
    runner::EncoderProcess process(*port, message);  // after what its thread uses, so it ends first
    runner::RunnerEncoderStarter starter(process, console, err);
    TerminalJob job(settings, err);
    core::PassSequencer sequencer(job, starter, buffer, err);

    int stopped_by = 0;  // the signal that stopped the job
    const core::JobFacts facts = runner::gather_job_facts(settings, runner::encoder_info(settings.mencoder_exe, forms));
    plan_split(settings, facts, chunks, stop_signals->fd(), starter, err);
    if (const int number = stopped_before_the_job(*stop_signals)) {
        err.write("kovrel-cli: stopped before the job began\n");
        return exit_signalled_base + number;
    }
    sequencer.encode(facts);
    job.start_pending_pass(sequencer);
    SplitProgress progress;
    while (sequencer.running()) {
        const Wakeup wakeup = wait_for_wakeup(port->fd(), stop_signals->fd(), starter.split() ? split_progress_ms : -1);
        progress.show(starter);
        if (wakeup.signal) {
            const int number = stop_signals->take();
            if (stopped_by == 0 && number != 0) {
                stopped_by = number;
                process.stop();
            }
        }
        const runner::RunMessage* const done = wakeup.message ? port->get_msg() : nullptr;
        if (done == nullptr) {
            continue;
        }
        progress.end_line();
        if (stopped_by != 0) {
            sequencer.stopped();
            return exit_signalled_base + stopped_by;
        }
        sequencer.complete(starter.judge(*done));
        job.start_pending_pass(sequencer);
    }
    const std::optional<core::JobOutcome>& outcome = sequencer.last_outcome();
    return outcome && outcome->kind == core::JobOutcome::Kind::done ? exit_ok : exit_failed;
}

}  // namespace kovrel::cli
