#include "passes.h"

#include <cstdio>

namespace kovrel::core {
namespace {

std::string without_line_feed(std::string text) {
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

}  // namespace

int32_t pass_count(int32_t autopass) {
    return autopass + 1;
}

std::vector<PassRecord> pass_plan(int32_t autopass) {
    switch (autopass) {
        case passes::two:
            return {{1, 2, PassRole::first_of_two}, {2, 2, PassRole::second_of_two}};
        case passes::three:
            return {{1, 3, PassRole::frameno_of_three},
                    {2, 3, PassRole::second_of_three},
                    {3, 3, PassRole::third_of_three}};
        default:
            return {{1, 1, PassRole::single}};
    }
}

int8_t builder_passes_left(const PassRecord& pass) {
    // A single-pass job builds with 0; a multi-pass job counts down to 1 for its last pass.
    return pass.role == PassRole::single ? int8_t{0} : static_cast<int8_t>(pass.count - pass.number + 1);
}

PassOutput pass_output(const EncodeSettings& settings, const PassRecord& pass, const CommandContext& context) {
    if (pass.role == PassRole::frameno_of_three) {
        return {temporary_file_path(context), true};
    }
    return {settings.destfile, false};
}

std::string progress_text(long pass, int32_t count) {
    char text[32] = {};
    std::snprintf(text, sizeof text, "encoding ... pass %ld/%d\n", pass, count);
    return text;
}

std::optional<std::string> pass_failure(const PassReport& report) {
    if (!report.shell_ran) {
        return "the shell did not start";
    }
    // The shell reports an encoder ended by a signal as 128 + its number.
    if (report.exit_status > 128 && report.exit_status < 128 + 65) {
        return "the encoder was ended by signal " + std::to_string(report.exit_status - 128);
    }
    if (report.exit_status != 0) {
        return "the encoder exited with status " + std::to_string(report.exit_status);
    }
    if (!report.problem.empty()) {
        return report.problem;
    }
    return std::nullopt;
}

PassSequencer::PassSequencer(JobView& view, EncoderStarter& starter, CommandBuffer& buffer, MessageSink& out)
    : view_(view), starter_(starter), buffer_(buffer), out_(out) {}

void PassSequencer::encode(const JobFacts& facts) {
    const EncodeSettings settings = view_.current_settings();
    plan_ = pass_plan(settings.autopass);
    current_pass_ = 1;
    if (const std::optional<std::string> refusal = job_refusal(settings, facts)) {
        end_job({JobOutcome::Kind::refused, 1, pass_total(), without_line_feed(*refusal), {}, 0, {}});
        return;
    }
    const std::optional<CommandContext> context = starter_.begin_job(facts.forms);
    if (!context) {
        end_job({JobOutcome::Kind::refused, 1, pass_total(), "the job's temporary folder cannot be made", {}, 0, {}});
        return;
    }
    context_ = *context;
    job_begun_ = true;
    view_.send_encode_pass(1);
}

void PassSequencer::encode_pass(long pass) {
    const EncodeSettings settings = view_.current_settings();
    view_.set_busy_text(progress_text(pass, pass_count(settings.autopass)));
    if (pass < 1 || pass > pass_total()) {
        return;
    }
    const PassRecord& record = plan_.at(static_cast<size_t>(pass - 1));

    StringSink builder_line;
    if (!build_command_line(settings, builder_passes_left(record), context_, buffer_, builder_line)) {
        out_.write(builder_line.text());
        out_.write("pas ok\n");
        end_job(failed_at_current_pass(without_line_feed(builder_line.text())));
        return;
    }
    out_.write(std::string(buffer_.view()) + "\n");
    last_output_ = pass_output(settings, record, context_);
    if (!starter_.start_encoder_process(buffer_, last_output_)) {
        out_.write("run failed\n");
        out_.write("pas ok\n");
        end_job(failed_at_current_pass("the encoder process could not be started"));
        return;
    }
    running_ = true;
    in_job_ = true;
    view_.show_busy_page();
    out_.write("ok\n");
}

JobStep PassSequencer::complete(const PassReport& report) {
    running_ = false;
    if (const std::optional<std::string> failure = pass_failure(report)) {
        end_job(failed_at_current_pass(*failure));
        return JobStep::ended;
    }
    if (current_pass_ < pass_total()) {
        ++current_pass_;
        char line[48] = {};
        std::snprintf(line, sizeof line, "going to do pass %ld\n", current_pass_);
        out_.write(line);
        view_.send_encode_pass(current_pass_);
        return JobStep::next_pass;
    }
    end_job({JobOutcome::Kind::done, current_pass_, pass_total(), {}, last_output_.path, report.output_size, {}});
    return JobStep::ended;
}

void PassSequencer::stopped() {
    running_ = false;
    end_job(
        {JobOutcome::Kind::stopped, current_pass_, pass_total(), {}, starter_.discard_partial_destination(), 0, {}});
}

JobOutcome PassSequencer::failed_at_current_pass(std::string reason) const {
    return {JobOutcome::Kind::failed, current_pass_, pass_total(), std::move(reason), {}, 0, {}};
}

void PassSequencer::end_job(JobOutcome outcome) {
    if (job_begun_) {
        job_begun_ = false;
        outcome.note = starter_.job_note();
        starter_.end_job();
    }
    current_pass_ = 1;
    running_ = false;
    if (in_job_) {
        in_job_ = false;
        view_.show_settings_pages();
    }
    last_outcome_ = outcome;
    view_.job_ended(outcome);
}

}  // namespace kovrel::core
