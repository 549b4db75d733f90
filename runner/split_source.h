// What splitting a job needs of the machine and of its source: ffmpeg to decode the chunks, and ffprobe's count of
// the source's frames. Reading a long source takes a while (ffprobe reads it through): off the GUI thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/chunk_plan.h"
#include "core/passes.h"

namespace kovrel::runner {

// A source that takes longer than this to read is not split.
inline constexpr int source_probe_time_limit_ms = 120000;

struct SplitSource {
    core::SourceFrames frames;
    std::string ffmpeg;  // where ffmpeg was found
};

// The source's frames and the ffmpeg to decode them with, or why the job cannot be split ("ffmpeg is not
// installed", "ffprobe cannot read the source", or what parse_source_frames says). `cancel_fd` as for
// run_captured: the window's way to stop a long read when it closes.
std::variant<SplitSource, std::string> probe_split_source(const std::string& source,
                                                          int time_limit_ms = source_probe_time_limit_ms,
                                                          int cancel_fd = -1);

// The cores this process may run on.
int available_cores();

struct SplitPlan {
    SplitSource source;
    int chunks = 1;
};

// Whether and how a job is split: into `chunks` (nothing: one a core, as the source's length allows), or why not
// (the job's kind, the tools, the source; "the source is too short to split"). Reads the source with ffprobe.
std::variant<SplitPlan, std::string> plan_split(const core::EncodeSettings& settings, core::EncoderForms forms,
                                                std::optional<int> chunks, int cancel_fd = -1);

// A split job's source read through on a thread of its own, beside the job's other facts: each is ffprobe's, and
// one after the other, the second would wait for the first's start-up and its look at the source. `learn` reads
// it, ending early once the descriptor it is given is readable: when `cancel_fd` is, or end() was called.
class SourceReadBeside {
  public:
    using Learn = std::function<core::JobSplit(int end_fd)>;
    SourceReadBeside(Learn learn, int cancel_fd);
    ~SourceReadBeside();  // ends a read not taken, and waits for its thread
    SourceReadBeside(const SourceReadBeside&) = delete;
    SourceReadBeside& operator=(const SourceReadBeside&) = delete;

    // What the read learned, once it is over; a `cancel_fd` that becomes readable first ends it.
    core::JobSplit take();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kovrel::runner
