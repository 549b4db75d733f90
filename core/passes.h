// The passes of an encoding job: the pass plan, and the sequencer that checks the job, starts each pass and
// applies the completion rule. The window and kovrel-cli both drive it; its effects on the window go through
// JobView, and what it needs of the encoder through EncoderStarter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "job_checks.h"
#include "job_outcome.h"
#include "message_sink.h"
#include "settings.h"

namespace kovrel::core {

// What a pass does within its job.
enum class PassRole {
    single,
    first_of_two,
    second_of_two,
    frameno_of_three,  // writes frameno.avi: the frame numbers and the encoded audio
    second_of_three,
    third_of_three,
};

struct PassRecord {
    long number = 1;    // 1, 2 or 3
    int32_t count = 1;  // the job's number of passes
    PassRole role = PassRole::single;
};

// Number of passes as shown to the user: the autopass index + 1.
int32_t pass_count(int32_t autopass);
// The passes of a job, in order.
std::vector<PassRecord> pass_plan(int32_t autopass);
// The passes_left the builder sees for the pass: 0 single; 3, 2, 1 for the passes of three; 2, 1 of two.
int8_t builder_passes_left(const PassRecord& pass);
// The file a pass is to write: the destination, or the temporary file in the first pass of three.
struct PassOutput {
    std::string path;
    bool temporary = false;
};
PassOutput pass_output(const EncodeSettings& settings, const PassRecord& pass, const CommandContext& context);
// "encoding ... pass %ld/%d\n"
std::string progress_text(long pass, int32_t count);

// How a pass ended, as the runner saw it.
struct PassReport {
    bool shell_ran = false;  // the RunMessage's result was 1
    int exit_status = 0;     // the shell's exit code, or 128 + the signal that ended it
    std::string problem;     // empty when the pass wrote its file whole; else why not
    uint64_t output_size = 0;
};

// Why a pass failed, or nothing when it worked.
std::optional<std::string> pass_failure(const PassReport& report);

// The window's part in a job.
class JobView {
  public:
    virtual ~JobView() = default;
    virtual EncodeSettings current_settings() const = 0;
    virtual void set_busy_text(std::string_view text) = 0;
    virtual void show_busy_page() = 0;       // shows the busy page, then hides the settings pages
    virtual void show_settings_pages() = 0;  // hides the busy page, then shows the settings pages
    // MUIM_Mainwin_EncodePass: the window starts pass `pass` through its event loop (normally by calling
    // PassSequencer::encode_pass), after the caller has returned.
    virtual void send_encode_pass(long pass) = 0;
    // The job has ended, or did not start: the front end tells the user.
    virtual void job_ended(const JobOutcome& outcome) = 0;
};

// What a job needs of the encoder process and of the files around it.
class EncoderStarter {
  public:
    virtual ~EncoderStarter() = default;
    // Makes what the job needs before its first pass (with the current forms, the job's own folder) and gives the
    // context its command lines are built in; nothing after printing its own line.
    virtual std::optional<CommandContext> begin_job(EncoderForms forms) = 0;
    // Starts the encoder for `command`, which is to write `output`. True when the process was created; exactly one
    // completion follows. False after printing its own line.
    virtual bool start_encoder_process(const CommandBuffer& command, const PassOutput& output) = 0;
    // Removes what the job made: its folder, and frameno.avi where the encoder ran when this job's first pass
    // wrote it. Nothing else.
    virtual void end_job() = 0;
    // What the job adds to its outcome (how it was split across cores, or why it was not); asked before end_job.
    virtual std::string job_note() const { return {}; }
    // After a stop: removes the destination when this job created it, and names it when it was there before the
    // job (it is kept, incomplete); empty when there is nothing to name.
    virtual std::string discard_partial_destination() = 0;
};

// What the sequencer wants next after a completion.
enum class JobStep { next_pass, ended };

class PassSequencer {
  public:
    PassSequencer(JobView& view, EncoderStarter& starter, CommandBuffer& buffer, MessageSink& out);

    // The "encode" command, once the facts about the encoder and the files are known: plans the job, and either
    // refuses it (job_ended with the refusal) or sends pass 1.
    void encode(const JobFacts& facts);
    // MUIM_Mainwin_EncodePass: starts pass `pass`. A pass that cannot be built or started ends the job.
    void encode_pass(long pass);
    // The completion rule, for the pass just reported: a pass that failed ends the job; otherwise the next pass
    // is sent, or the job is done.
    JobStep complete(const PassReport& report);
    // The running pass was stopped by the user (its completion has come back): the job ends as stopped.
    void stopped();

    long current_pass() const { return current_pass_; }
    int32_t pass_total() const { return static_cast<int32_t>(plan_.size()); }
    bool running() const { return running_; }
    bool in_job() const { return in_job_; }
    const std::optional<JobOutcome>& last_outcome() const { return last_outcome_; }

  private:
    void end_job(JobOutcome outcome);
    JobOutcome failed_at_current_pass(std::string reason) const;

    JobView& view_;
    EncoderStarter& starter_;
    CommandBuffer& buffer_;
    MessageSink& out_;
    std::vector<PassRecord> plan_;
    CommandContext context_;
    long current_pass_ = 1;
    bool running_ = false;  // an encoder process is out and its completion still to come
    bool in_job_ = false;   // the busy page is shown
    bool job_begun_ = false;
    PassOutput last_output_;
    std::optional<JobOutcome> last_outcome_;
};

}  // namespace kovrel::core
