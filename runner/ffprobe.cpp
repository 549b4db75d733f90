#include "runner/ffprobe.h"

#include "runner/encoder_probe.h"

namespace kovrel::runner {

std::optional<CapturedRun> ask_ffprobe(const std::vector<std::string>& question, int time_limit_ms, size_t kept_bytes,
                                       int cancel_fd, CapturedErrors errors) {
    std::string ffprobe = resolve_program("ffprobe");
    if (ffprobe.empty()) {
        return std::nullopt;
    }
    std::vector<std::string> arguments;
    arguments.reserve(question.size() + 1);
    arguments.push_back(std::move(ffprobe));
    arguments.insert(arguments.end(), question.begin(), question.end());
    return run_captured(arguments, time_limit_ms, kept_bytes, cancel_fd, errors);
}

}  // namespace kovrel::runner
