// The passes' EncoderStarter over the runner, for the window and kovrel-cli alike: it runs each pass's command,
// judges what the pass wrote, and keeps the job's temporary files, which it names to the job watcher so that they
// go even when Kovrel ends in the middle of the job.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/message_sink.h"
#include "core/passes.h"
#include "runner/chunked_passes.h"
#include "runner/encoder_process.h"
#include "runner/pass_output.h"
#include "runner/split_source.h"

namespace kovrel::runner {

// The name a job's folder gets, its last six characters made unique when the folder is made.
std::string job_folder_pattern();

class RunnerEncoderStarter final : public core::EncoderStarter {
  public:
    // `process`, `console` and `out` ("parent: failed ..." goes there) outlive the starter.
    RunnerEncoderStarter(EncoderProcess& process, const Console& console, core::MessageSink& out);
    ~RunnerEncoderStarter() override;
    RunnerEncoderStarter(const RunnerEncoderStarter&) = delete;
    RunnerEncoderStarter& operator=(const RunnerEncoderStarter&) = delete;

    // With the current forms, a folder of the job's own under the user's runtime folder (else the temporary one).
    std::optional<core::CommandContext> begin_job(core::EncoderForms forms) override;
    bool start_encoder_process(const core::CommandBuffer& command, const core::PassOutput& output) override;
    // Removes the job's folder, and "frameno.avi" from the folder the encoder ran in (Kovrel's current folder
    // then) when this job's first pass of three wrote it there.
    void end_job() override;
    std::string discard_partial_destination() override;
    std::string job_note() const override;

    // The next job is split as `plan` says, or runs as one with the reason as its note; from then on to its end.
    void plan_next_job(const core::EncodeSettings& settings, const std::variant<SplitPlan, std::string>& plan);
    // The next job runs as one, with nothing to say of it.
    void run_next_job_whole();
    // While a split job's pass runs: its chunks' progress together.
    std::optional<core::EncoderStatus> split_progress();
    bool split() const { return chunked_ != nullptr; }

    // How the pass whose RunMessage came back ended: the shell's result and exit, and what it wrote.
    core::PassReport judge(const RunMessage& message);

    // The job's folder while a job with the current forms runs; empty otherwise.
    const std::filesystem::path& job_folder() const { return job_folder_; }

  private:
    // Notes whether the running pass left frameno.avi where the encoder ran.
    void note_temporary_file();
    // Tells the job watcher what becomes of frameno.avi where the encoder runs should Kovrel end now.
    void watch_temporary_file();

    struct NextSplit {
        core::EncodeSettings settings;
        SplitPlan plan;
    };

    EncoderProcess& process_;
    const Console& console_;
    core::MessageSink& out_;
    std::filesystem::path job_folder_;
    std::filesystem::path encoder_directory_;  // where the last pass's encoder ran
    core::PassOutput output_;                  // the file the running pass is to write
    FileSnapshot output_before_;
    bool made_frameno_ = false;    // this job's first pass wrote frameno.avi in encoder_directory_
    bool watching_files_ = false;  // the job watcher has been told of this job's files
    // The destination as the job found it, taken when a pass first writes it.
    std::optional<FileSnapshot> destination_before_job_;
    std::optional<NextSplit> next_split_;
    std::unique_ptr<ChunkedPasses> chunked_;  // the running job's, when it is split
    core::CommandBuffer split_command_;       // the line that runs the split pass's script
    std::string note_;
};

}  // namespace kovrel::runner
