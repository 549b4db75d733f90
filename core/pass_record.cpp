/*
 * Lays out the passes of a job as records that hold only number, count and role; command, files
 * and output stay empty for the planner to fill. job_pass_plan starts from the encoder's passes in
 * pass_plan and adds the mux step, and builder_passes_left turns a role into the countdown the
 * command builder takes.
 */
#include "core/pass_record.h"

#include <cstdio>

#include "core/formats_job.h"

namespace kovrel::core {
namespace {

PassRecord role_pass(long number, int32_t count, PassRole role) {
    PassRecord pass;
    pass.number = number;
    pass.count = count;
    pass.role = role;
    return pass;
}

}  // namespace

int32_t pass_count(int32_t autopass) {
    switch (autopass) {
        case passes::two:
            return 2;
        case passes::three:
            return 3;
        default:
            return 1;
    }
}

std::vector<PassRecord> pass_plan(int32_t autopass) {
    const int32_t count = pass_count(autopass);
    switch (count) {
        case 2:
            return {role_pass(1, count, PassRole::first_of_two), role_pass(2, count, PassRole::second_of_two)};
        case 3:
            return {role_pass(1, count, PassRole::frameno_of_three), role_pass(2, count, PassRole::second_of_three),
                    role_pass(3, count, PassRole::third_of_three)};
        default:
            return {role_pass(1, count, PassRole::single)};
    }
}

std::vector<PassRecord> job_pass_plan(const EncodeSettings& settings) {
    std::vector<PassRecord> plan = pass_plan(picture_autopass(settings));
    const int32_t count = job_pass_count(settings);
    for (PassRecord& pass : plan) {
        // pass_plan counted the encoder's passes only. With two of them and a mux step, the
        // records must read 1 of 3, 2 of 3 and 3 of 3.
        pass.count = count;
    }
    if (is_muxed(settings)) {
        // The mux step takes the whole count as its number, so it has to stay last.
        plan.push_back(role_pass(count, count, PassRole::mux));
    }
    return plan;
}

int8_t builder_passes_left(const PassRecord& pass) {
    // A single-pass job builds with 0; a multi-pass job counts down to 1 for its last encoder pass.
    switch (pass.role) {
        case PassRole::frameno_of_three:
            return 3;
        case PassRole::first_of_two:
        case PassRole::second_of_three:
            return 2;
        case PassRole::second_of_two:
        case PassRole::third_of_three:
            return 1;
        default:
            return 0;
    }
}

std::string progress_text(long pass, int32_t count) {
    char text[32] = {};
    // The fixed text takes 20 characters, which leaves 11 for both numbers together.
    std::snprintf(text, sizeof text, "encoding ... pass %ld/%d\n", pass, count);
    return text;
}

}  // namespace kovrel::core
