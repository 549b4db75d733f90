#include "runner/encoder_starter.h"

#include <system_error>

namespace kovrel::runner {

namespace {

std::filesystem::path current_directory() {
    std::error_code error;
    std::filesystem::path directory = std::filesystem::current_path(error);
    return error ? std::filesystem::path(".") : directory;
}

}  // namespace

RunnerEncoderStarter::RunnerEncoderStarter(EncoderProcess& process, ReplyPort& port, RunMessage& message,
                                           const Console& console, core::MessageSink& out)
    : process_(process),
      port_(port),
      message_(message),
      console_(console),
      out_(out),
      encoder_directory_(current_directory()) {}

bool RunnerEncoderStarter::start_encoder_process(const core::CommandBuffer& command) {
    // The encoder gets no directory of its own: it runs in Kovrel's current directory.
    encoder_directory_ = current_directory();
    const RunnerContext context{&port_, &message_, &command, &console_};
    return runner::start_encoder_process(process_, context, out_);
}

void RunnerEncoderStarter::delete_temporary_file() {
    std::error_code ignored;  // after a one- or two-pass job the file is normally absent
    std::filesystem::remove(encoder_directory_ / core::temporary_file_name, ignored);
}

}  // namespace kovrel::runner
