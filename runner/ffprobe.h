// ffprobe, which Kovrel asks about a source: whether it holds video, its frames for a split job, what the window
// shows of it. Each question's arguments are built where it is asked; finding ffprobe and running it is here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/frame_check.h"
#include "runner/captured_run.h"

namespace kovrel::runner {

// Runs ffprobe, found as resolve_program finds it, with `question` as its arguments, as run_captured runs a
// program; nullopt when ffprobe is not installed.
std::optional<CapturedRun> ask_ffprobe(const std::vector<std::string>& question, int time_limit_ms, size_t kept_bytes,
                                       int cancel_fd = -1, CapturedErrors errors = CapturedErrors::with_output);

// How long a count of a file's frames may take: ffprobe reads the whole file, without decoding it.
inline constexpr int count_time_limit_ms = 300000;

// The frames of the first video stream of the regular file `path`, as ffprobe counts them; nothing when ffprobe
// is not installed, the file holds no video, the count took too long or `cancel_fd` became readable.
std::optional<core::StreamCount> count_frames(const std::string& path, int cancel_fd = -1);

// The streams of the regular file `path` and how long each plays, from its headers, as ffprobe reads them;
// nothing when ffprobe is not installed, cannot read the file or `cancel_fd` became readable.
std::optional<core::FileStreams> probe_file_streams(const std::string& path, int cancel_fd = -1);

}  // namespace kovrel::runner
