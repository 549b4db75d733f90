// The passes of an encoding job. A job is a value: plan_job checks the settings once and gives every pass its
// command line (or, for a job split across the cores, its script), the file it must leave and what it makes on the
// way. PassSequencer walks that plan: each of its calls returns the next step, to start a pass or the job's outcome,
// and the runner does what the step says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chunk_plan.h"
#include "command_line.h"
#include "frame_check.h"
#include "job_checks.h"
#include "job_outcome.h"
#include "pass_record.h"
#include "settings.h"

namespace kovrel::core {

// The command line of each pass of the job the settings ask for, in `context`, without the checks before a job:
// what "show commands" shows. Stops at the first pass the builder cannot build, with its line.
struct PassCommands {
    std::vector<std::string> lines;
    std::string failure;  // the builder's line, with its line feed; empty when every pass was built
};
PassCommands pass_commands(const EncodeSettings& settings, const CommandContext& context);

// Puts into `context` the pieces of the job's lines that take its picture through ffmpeg's pipe (cut to its
// range, deinterlaced, a subtitle track burned) and burn a subtitle file, from settings and facts that the checks
// before a job let through.
void add_picture_pieces(const EncodeSettings& settings, const JobFacts& facts, CommandContext& context);

// How a job is to be cut across the cores: the source as ffprobe read it, the chunks and the ffmpeg that decodes
// them.
struct SplitCut {
    SourceFrames source;
    int chunks = 1;
    std::string ffmpeg = "ffmpeg";
};

// What the front end asked of splitting, and what came of it: how it is cut, or why the job runs whole (empty:
// splitting was not asked for).
struct JobSplit {
    std::optional<SplitCut> cut;
    std::string not_split;
};

struct JobPlan {
    EncodeSettings settings;
    CommandContext context;
    std::vector<PassRecord> passes;
    // The job cannot run: why, one line without its line feed. Nothing runs and no file is touched.
    std::optional<std::string> refusal;
    // What planning printed: a command line that cannot be built names itself, then "pas ok".
    std::string printed;
    std::optional<ChunkJob> chunks;  // a split job's chunks
    // The name in the destination's folder that the passes write the destination under, renamed over it only when
    // the job is done, so that a job that stops or fails leaves a destination that was there as it was. Empty: the
    // passes write the destination itself (the classic forms, whose command lines name it).
    std::string staged_destination;
    std::string note;  // what the outcome adds: why the job was not split, what the checks skipped
    // A job with the formats page set: the streams its file is to hold, checked when it is done.
    std::optional<WantedStreams> wanted;
    // A job of a range: its frames, which its file is to hold exactly.
    std::optional<FrameRange> range;

    int32_t count() const { return static_cast<int32_t>(passes.size()); }
};

// The staged destination of a job whose folder is `job_folder`: "FOLDER/NAME.kovrel-XXXXXX.part", in the
// destination's folder (a rename never crosses file systems), its six characters the job folder's own.
std::string staged_destination_path(const std::string& destination, const std::string& job_folder);

// The job the settings ask for, with the facts learned about the machine, in `context` (the forms, the job's own
// folder). Every check runs here, once, before anything is run: a refused plan has no passes to run.
JobPlan plan_job(const EncodeSettings& settings, const JobFacts& facts, const CommandContext& context,
                 const JobSplit& split = {});

// How a pass ended, as the runner saw it.
struct PassReport {
    bool shell_ran = false;  // the RunMessage's result was 1
    int exit_status = 0;     // the shell's exit code, or 128 + the signal that ended it
    std::string problem;     // empty when the pass wrote its file whole; else why not
    uint64_t output_size = 0;
    // A split pass: the first of its parts that failed and why (its script's own exit says only that one did).
    std::string part_failure;
};

// Why a pass failed, or nothing when it worked.
std::optional<std::string> pass_failure(const PassReport& report);

// What the runner does next.
struct JobStep {
    enum class Kind { start_pass, ended };
    Kind kind = Kind::ended;
    const PassRecord* pass = nullptr;  // start_pass: the pass to start
    JobOutcome outcome;                // ended
};

// The job's state over its plan: which pass runs, and when the job ends. It runs nothing itself.
class PassSequencer {
  public:
    explicit PassSequencer(JobPlan plan);

    // Pass 1, or the refusal.
    JobStep start();
    // The running pass has come back: a pass that failed ends the job; otherwise the next pass, or done.
    JobStep complete(const PassReport& report);
    // The pass just stepped to could not be started: the job ends there.
    JobStep not_started(std::string reason);
    // The running pass was stopped and has come back; `incomplete` names a destination that was there before the
    // job and is now incomplete; `why` says why, when the user did not ask for the stop.
    JobStep stopped(std::string incomplete, std::string why = {});

    const JobPlan& plan() const { return plan_; }
    long current_pass() const { return current_pass_; }

  private:
    JobStep failed(std::string reason) const;
    JobStep ended(JobOutcome outcome) const;

    JobPlan plan_;
    long current_pass_ = 1;
};

}  // namespace kovrel::core
