// What the checks before a job's first pass need to know of the machine: the encoder program and the files.
#pragma once

#include <optional>
#include <string>

#include "core/job_checks.h"
#include "core/settings.h"
#include "runner/encoder_probe.h"

namespace kovrel::runner {

// What a job's encoder program is: with `chosen` forms, only where it resolves to; otherwise what is known of
// it, asking the program when nothing is (that blocks for the program's start-up: off the GUI thread). An empty
// program name is left to the builder, which names it.
EncoderInfo encoder_info(const std::string& program, std::optional<core::EncoderForms> chosen);
// What encoder_info gives without asking the program (an empty name, or a program already known); nothing when
// the program would have to be asked.
std::optional<EncoderInfo> encoder_info_at_once(const std::string& program);

// The facts for `settings`, with what is known of its encoder program. Only looks at files; runs nothing.
core::JobFacts gather_job_facts(const core::EncodeSettings& settings, const EncoderInfo& encoder);

}  // namespace kovrel::runner
