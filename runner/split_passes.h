// A split job's passes on the runner: each pass's script written into the job's folder before its shell runs it,
// what the pass left judged part by part, and, while it runs, its chunks' progress read from their logs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/chunk_plan.h"
#include "core/encoder_status.h"
#include "core/frame_check.h"
#include "core/message_sink.h"
#include "core/passes.h"

namespace kovrel::runner {

class SplitPasses {
  public:
    explicit SplitPasses(core::ChunkJob job);

    // Pass `pass` starts: writes its script (and the list of chunks it joins); false after saying why to `out`. A
    // muxed job's mux step has no script and no parts.
    // A two-pass job's second script is written anew from the chunks' first passes, each chunk at its share of the
    // job's bits (core::second_pass_vbitrates).
    bool begin_pass(const core::PassRecord& pass, core::MessageSink& out);
    // After the pass: why it failed (the first part that left a failure line or a file that is not whole: all it
    // left), or nothing. Counts the chunks' encoding time.
    std::optional<std::string> finish_pass();
    bool in_last_pass() const;

    // The pass's progress so far, its chunks taken together: frames written, percent of the source, their speeds
    // added up. Nothing before any chunk has said how far it is.
    std::optional<core::EncoderStatus> progress();

    // "in 8 chunks side by side: 0:12"
    std::string summary() const;

    const core::ChunkJob& job() const { return job_; }

  private:
    struct ChunkLog {
        uint64_t read = 0;  // bytes of the log already fed
        core::EncoderStatusReader status;
    };
    using Clock = std::chrono::steady_clock;

    // The second pass's script with each chunk's share of the job's bits; nothing when the job does not share
    // its bits out, or the first pass's logs cannot be read (then said to `out`).
    std::optional<std::string> shared_bits_script(core::MessageSink& out) const;

    core::ChunkJob job_;
    long pass_ = 0;
    bool muxing_ = false;  // the pass is a muxed job's mux step, after the chunks' passes
    std::vector<ChunkLog> logs_;
    Clock::time_point job_start_{};
    Clock::duration elapsed_{};  // from the first pass's start to the end of the last finished one
};

// The frames of the joined file of a split job at `path`, read off its chunks' headers (core::avi_video_frames);
// counted by ffprobe when the file is not laid out as the join writes one. Nothing as for count_frames.
std::optional<core::StreamCount> count_joined_frames(const std::string& path);

}  // namespace kovrel::runner
