#include "passes.h"

#include <cstdio>

namespace kovrel::core {

int8_t passes_at_job_start(int32_t autopass) {
    return autopass == passes::disabled ? int8_t{0} : static_cast<int8_t>(autopass + 1);
}

int32_t pass_count(int32_t autopass) {
    return autopass + 1;
}

std::vector<int8_t> pass_plan(int32_t autopass) {
    // A single-pass job builds with 0; a multi-pass job counts down to 1 for its last pass.
    const int8_t first = passes_at_job_start(autopass);
    if (first == 0) {
        return {0};
    }
    std::vector<int8_t> plan;
    for (int8_t left = first; left > 0; --left) {
        plan.push_back(left);
    }
    return plan;
}

std::string progress_text(long pass, int32_t count) {
    char text[32] = {};
    std::snprintf(text, sizeof text, "encoding ... pass %ld/%d\n", pass, count);
    return text;
}

PassSequencer::PassSequencer(JobView& view, EncoderStarter& starter, CommandBuffer& buffer, MessageSink& out)
    : view_(view), starter_(starter), buffer_(buffer), out_(out) {}

void PassSequencer::encode() {
    passes_left_ = passes_at_job_start(view_.current_settings().autopass);
    view_.send_encode_pass(1);
}

void PassSequencer::encode_pass(long pass) {
    const EncodeSettings settings = view_.current_settings();
    view_.set_busy_text(progress_text(pass, pass_count(settings.autopass)));

    if (!build_command_line(settings, passes_left_, buffer_, out_)) {
        out_.write("pas ok\n");
        if (in_job_) {
            end_job();
        }
        return;
    }
    out_.write(std::string(buffer_.view()) + "\n");
    if (!starter_.start_encoder_process(buffer_)) {
        out_.write("run failed\n");
        out_.write("pas ok\n");
        if (in_job_) {
            end_job();
        }
        return;
    }
    running_ = true;
    in_job_ = true;
    view_.show_busy_page();
    out_.write("ok\n");
}

void PassSequencer::complete(int32_t result) {
    running_ = false;
    if (result == 1) {
        --passes_left_;
        if (passes_left_ > 0) {
            ++current_pass_;
            char line[48] = {};
            std::snprintf(line, sizeof line, "going to do pass %ld\n", current_pass_);
            out_.write(line);
            view_.send_encode_pass(current_pass_);
            return;
        }
    }
    end_job();
}

void PassSequencer::end_job() {
    starter_.delete_temporary_file();
    current_pass_ = 1;
    in_job_ = false;
    view_.show_settings_pages();
}

}  // namespace kovrel::core
