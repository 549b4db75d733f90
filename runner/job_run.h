// One running job, for every front end: the window, kovrel-cli encode, the queue and batch. It learns what the
// job's checks need, plans the job once, runs each pass's command through its encoder process, judges what every
// pass wrote, keeps the job's temporary files (named to the job watcher, so that they go even when Kovrel ends in
// the middle of the job) and reports the job's progress as a value.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/encoder_status.h"
#include "core/message_sink.h"
#include "core/passes.h"
#include "runner/encoder_probe.h"
#include "runner/encoder_process.h"
#include "runner/output_verdict.h"
#include "runner/split_passes.h"

namespace kovrel::runner {

// Whether a job is to be split across the cores, and into how many chunks (none: one a core, as the source's
// length allows).
struct SplitRequest {
    bool wanted = false;
    std::optional<int> chunks;
};

// Everything a job's plan needs to know of the machine: the encoder program, the files, the source's frames.
struct JobInputs {
    core::JobFacts facts;
    core::JobSplit split;
};

// Learns the job's inputs: asks the encoder program its forms unless `forms` chooses them or they are known, looks
// at the files and the source (ffprobe), and reads the source through when the job is to be split. That blocks
// (the program's start-up, a long source): off the GUI thread. `cancel_fd` readable ends a long read at once.
// `other_sources` are the sources of the other jobs of the same batch or queue.
JobInputs learn_job(const core::EncodeSettings& settings, std::optional<core::EncoderForms> forms,
                    const SplitRequest& split, int cancel_fd = -1, const std::vector<std::string>& other_sources = {});

// The name a job's folder gets, its last six characters made unique when the folder is made.
std::string job_folder_pattern();

// What "show commands" and kovrel-cli commands print: the command line of each pass as a job would run it now,
// with the encoder's forms, one a line; the line that refuses them (what the encoder program and its forms
// refuse), or the builder's own line for the first pass it cannot build after the lines before it. The files
// are the job's business when it runs. A job that is to be split shows each pass's script as the job would run
// it (a comment line naming the pass, then the script); one that was to be split and cannot be starts with
// "# not split: WHY".
struct CommandsText {
    enum class Kind { lines, refused, not_built };
    Kind kind = Kind::lines;
    std::string lines;
    std::string failure;  // refused, not_built: the line
};
CommandsText commands_text(const core::EncodeSettings& settings, const EncoderInfo& encoder,
                           const core::JobSplit& split = {});

// How a job that is to be split would be cut: learns it as a job would (reads the source through), or why not.
core::JobSplit learn_split(const core::EncodeSettings& settings, core::EncoderForms forms, const SplitRequest& split,
                           int cancel_fd = -1);

// A running job's progress, as the front ends show it.
struct RunProgress {
    using duration = std::chrono::steady_clock::duration;
    long pass = 0;  // 0 before the first pass has started
    int32_t count = 0;
    std::optional<core::EncoderStatus> status;  // the encoder's last status; a split pass's chunks together
    uint64_t serial = 0;                        // counts the statuses read, to tell a new one from one shown
    std::optional<duration> pass_left;          // Kovrel's own estimate of the time left in the pass
    duration elapsed{};                         // since the job began
    duration pass_elapsed{};
    std::string output;    // the file the running pass writes, empty when it writes only chunks
    uint64_t written = 0;  // its size so far
    bool split = false;    // the pass runs a split job's chunks side by side
};

// What the front end is to show after a call: a pass has started, or the job has ended (or did not begin).
struct RunEvent {
    enum class Kind { nothing, pass_started, ended };
    Kind kind = Kind::nothing;
    long pass = 0;  // pass_started
    int32_t count = 0;
    core::JobOutcome outcome;  // ended
};

class JobRun {
  public:
    // `process` runs the passes; `console` is what each pass's shell gets; `out` takes the command lines and the
    // runner's lines ("ok", "going to do pass N", ...); `busy` takes each pass's progress text. All outlive the run.
    JobRun(EncoderProcess& process, const Console& console, core::MessageSink& out, core::MessageSink& busy);
    ~JobRun();
    JobRun(const JobRun&) = delete;
    JobRun& operator=(const JobRun&) = delete;

    // Plans the job: makes its folder and checks it. The refusal, when the job cannot run (nothing is left of it);
    // else nothing, and begin() or cancel() follows.
    std::optional<core::JobOutcome> prepare(const core::EncodeSettings& settings, const JobInputs& inputs);
    // The prepared job's plan.
    const core::JobPlan& plan() const { return sequencer_->plan(); }
    bool prepared() const { return sequencer_ != nullptr && !running_; }
    // Drops the prepared job without running it.
    void cancel();
    // Starts the prepared job's first pass.
    RunEvent begin();
    // The running pass's RunMessage has come back: judges the pass and starts the next one, or ends the job.
    RunEvent complete(const RunMessage& message);
    // Asks the running pass to stop; its completion still comes back, and the job then ends as stopped. `why` is
    // what the outcome says of the stop when the user did not ask for it.
    void stop(std::string why = {});

    // The encoder's output, as the console shows it: the pass's progress is read from its status lines.
    void feed_output(std::string_view bytes);
    RunProgress progress();

    bool running() const { return running_; }
    bool stopping() const { return stopping_; }
    // The running job is split: its progress is read from its chunks' logs, as often as it is asked for.
    bool split() const { return split_ != nullptr; }
    // The job's folder while a job with the current forms runs; empty otherwise.
    const std::filesystem::path& job_folder() const { return job_folder_; }

  private:
    RunEvent take(core::JobStep step);
    RunEvent start_pass(const core::PassRecord& pass);
    bool stage_destination();
    void count_source_frames();
    core::JobOutcome check_frames(core::JobOutcome outcome);
    core::JobOutcome check_streams(core::JobOutcome outcome);
    core::JobOutcome put_destination_in_place(core::JobOutcome outcome);
    core::PassReport judge(const RunMessage& message);
    std::string discard_partial_destination();
    RunEvent end_job(core::JobOutcome outcome);
    void note_temporary_file();
    void watch_temporary_file();
    void remove_job_folder();

    using Clock = std::chrono::steady_clock;

    EncoderProcess& process_;
    const Console& console_;
    core::MessageSink& out_;
    core::MessageSink& busy_;
    core::CommandBuffer buffer_;  // the running pass's line: its encoder process reads it while it runs
    std::unique_ptr<core::PassSequencer> sequencer_;
    std::unique_ptr<SplitPasses> split_;  // the running job's, when it is split
    bool running_ = false;                // a pass's encoder process is out and its completion still to come
    bool stopping_ = false;
    std::string stop_reason_;
    std::filesystem::path job_folder_;
    std::filesystem::path encoder_directory_;  // where the last pass's encoder ran
    core::PassOutput output_;                  // the file the running pass is to write
    FileSnapshot output_before_;
    std::string staged_made_;  // the staged destination this job made, until it is renamed or removed
    struct SourceCount;
    std::unique_ptr<SourceCount> source_count_;  // the source's frames, counted beside the passes
    bool made_frameno_ = false;                  // this job's first pass wrote frameno.avi in encoder_directory_
    bool watching_files_ = false;                // the job watcher has been told of this job's files
    // The destination as the job found it, taken when a pass first writes it.
    std::optional<FileSnapshot> destination_before_job_;
    // Progress of the running pass.
    core::EncoderStatusReader reader_;
    core::TimeLeft time_left_;
    uint64_t seen_serial_ = 0;
    std::optional<core::EncoderStatus> split_status_;  // a split pass's chunks together, as last read
    uint64_t split_serial_ = 0;
    long pass_ = 0;
    int32_t count_ = 0;
    Clock::time_point job_start_{};
    Clock::time_point pass_start_{};
};

}  // namespace kovrel::runner
