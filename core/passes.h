// The passes of an encoding job: the pass plan, and the sequencer that starts each pass and applies the
// completion rule. The window and kovrel-cli both drive it; its effects on the window go through JobView.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "message_sink.h"
#include "settings.h"

namespace kovrel::core {

// passes_left when a job starts: 0 for "disabled", 2 for "2 passes", 3 for "3 passes".
int8_t passes_at_job_start(int32_t autopass);
// Number of passes as shown to the user: the autopass index + 1.
int32_t pass_count(int32_t autopass);
// The passes_left that the builder sees for each pass of the job, in pass order.
std::vector<int8_t> pass_plan(int32_t autopass);
// "encoding ... pass %ld/%d\n"
std::string progress_text(long pass, int32_t count);

// The temporary file the first pass of a three-pass job writes into the encoder's working directory.
inline constexpr std::string_view temporary_file_name = "frameno.avi";

// The window's part in a job.
class JobView {
  public:
    virtual ~JobView() = default;
    virtual EncodeSettings current_settings() const = 0;
    virtual void set_busy_text(std::string_view text) = 0;
    virtual void show_busy_page() = 0;       // shows the busy page, then hides the settings pages
    virtual void show_settings_pages() = 0;  // hides the busy page, then shows the settings pages
    // MUIM_Mainwin_EncodePass: the window starts pass `pass` (normally by calling PassSequencer::encode_pass).
    virtual void send_encode_pass(long pass) = 0;
};

// Runs one command in the encoder process, and removes the temporary file where the encoder runs.
class EncoderStarter {
  public:
    virtual ~EncoderStarter() = default;
    // True when the process was created; exactly one completion follows. False after printing its own line.
    virtual bool start_encoder_process(const CommandBuffer& command) = 0;
    virtual void delete_temporary_file() = 0;
};

class PassSequencer {
  public:
    PassSequencer(JobView& view, EncoderStarter& starter, CommandBuffer& buffer, MessageSink& out);

    // The "encode" command: plans the job and sends pass 1.
    void encode();
    // MUIM_Mainwin_EncodePass: starts pass `pass`. A pass after the first that cannot be built or started ends
    // the job, so the window does not stay on the busy page with nothing running.
    void encode_pass(long pass);
    // The completion rule, for the result word of the RunMessage just taken from the reply port.
    void complete(int32_t result);

    int8_t passes_left() const { return passes_left_; }
    long current_pass() const { return current_pass_; }
    bool running() const { return running_; }
    bool in_job() const { return in_job_; }

  private:
    void end_job();

    JobView& view_;
    EncoderStarter& starter_;
    CommandBuffer& buffer_;
    MessageSink& out_;
    int8_t passes_left_ = 0;
    long current_pass_ = 1;
    bool running_ = false;  // an encoder process is out and its completion still to come
    bool in_job_ = false;   // the busy page is shown
};

}  // namespace kovrel::core
