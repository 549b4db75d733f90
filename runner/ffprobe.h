// ffprobe, which Kovrel asks about a source: whether it holds video, its frames for a split job, what the window
// shows of it. Each question's arguments are built where it is asked; finding ffprobe and running it is here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "runner/captured_run.h"

namespace kovrel::runner {

// Runs ffprobe, found as resolve_program finds it, with `question` as its arguments, as run_captured runs a
// program; nullopt when ffprobe is not installed.
std::optional<CapturedRun> ask_ffprobe(const std::vector<std::string>& question, int time_limit_ms, size_t kept_bytes,
                                       int cancel_fd = -1, CapturedErrors errors = CapturedErrors::with_output);

}  // namespace kovrel::runner
