// The passes' EncoderStarter over the runner, for the window and kovrel-cli alike.
#pragma once

#include <filesystem>

#include "core/message_sink.h"
#include "core/passes.h"
#include "runner/encoder_process.h"

namespace kovrel::runner {

class RunnerEncoderStarter final : public core::EncoderStarter {
  public:
    // `port`, `message`, `console`, `process` and `out` ("parent: failed ..." goes there) outlive the starter.
    RunnerEncoderStarter(EncoderProcess& process, ReplyPort& port, RunMessage& message, const Console& console,
                         core::MessageSink& out);

    bool start_encoder_process(const core::CommandBuffer& command) override;
    // Removes "frameno.avi" from the directory the last pass's encoder ran in (Kovrel's current directory
    // then), which is where the first pass of a three-pass job writes it.
    void delete_temporary_file() override;

  private:
    EncoderProcess& process_;
    ReplyPort& port_;
    RunMessage& message_;
    const Console& console_;
    core::MessageSink& out_;
    std::filesystem::path encoder_directory_;
};

}  // namespace kovrel::runner
