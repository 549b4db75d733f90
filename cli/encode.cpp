#include "cli/encode.h"

#include <poll.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>
#include <utility>

#include "cli/options.h"
#include "core/passes.h"
#include "platform/signal_pipe.h"
#include "runner/encoder_process.h"
#include "runner/encoder_starter.h"
#include "runner/job_facts.h"
#include "runner/reply_port.h"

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

Wakeup wait_for_wakeup(int port_fd, int signal_fd) {
    pollfd watch[2] = {{port_fd, POLLIN, 0}, {signal_fd, POLLIN, 0}};
    while (::poll(watch, 2, -1) < 0 && errno == EINTR) {
    }
    return {(watch[0].revents & POLLIN) != 0, (watch[1].revents & POLLIN) != 0};
}

}  // namespace

int run_encode(const core::EncodeSettings& settings, std::optional<core::EncoderForms> forms, core::MessageSink& err) {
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
    sequencer.encode(runner::gather_job_facts(settings, runner::encoder_info(settings.mencoder_exe, forms)));
    job.start_pending_pass(sequencer);
    while (sequencer.running()) {
        const Wakeup wakeup = wait_for_wakeup(port->fd(), stop_signals->fd());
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
