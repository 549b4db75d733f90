// What the checks before a job's first pass need to know of the machine: the encoder program and the files.
#pragma once

#include <optional>
#include <string>
#include <vector>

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
// What is known of `program`, else what it answers when asked: known_encoder, else learn_encoder (blocks for the
// program's start-up: off the GUI thread). Unlike encoder_info, an empty name is a program that is not found: for
// what tells the user whether the encoder is there.
EncoderInfo known_or_asked(const std::string& program);

// ffprobe gets this long to tell whether a source holds video; one that takes longer is left to the encoder.
inline constexpr int video_probe_time_limit_ms = 20000;

// The facts for `settings`, with what is known of its encoder program; `other_sources` are the sources of the
// other jobs that run beside it (a batch's), which its destination must not be. Looks at the files, and asks
// ffprobe about the headers of a source that is a regular file (a fraction of a second; blocks up to
// video_probe_time_limit_ms, and for a range as long as reading its frames through takes: off the GUI thread).
// `cancel_fd` as for run_captured: a stop signal ends the question at once, and the source is then taken as readable
// (the job is not to begin anyway). What a job with a range, deinterlacing or subtitles needs to know of its source,
// into `facts`, asked of ffprobe only when the settings need it: the source's frames read through for a range (which
// blocks as a split job's does), its field order and decoder's delay, its subtitle tracks; and whether the subtitle
// file is there.
void learn_picture_facts(const core::EncodeSettings& settings, core::JobFacts& facts, int cancel_fd = -1);

core::JobFacts gather_job_facts(const core::EncodeSettings& settings, const EncoderInfo& encoder,
                                const std::vector<std::string>& other_sources = {}, int cancel_fd = -1);

}  // namespace kovrel::runner
