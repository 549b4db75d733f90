/*
 * Runs ffprobe as a child process and turns its printed answers into typed facts: both probes pass
 * a regular file's path to core for the arguments, run them through ask_ffprobe and parse the
 * output only after a clean exit.
 */
#include "runner/ffprobe.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include "runner/encoder_probe.h"

namespace kovrel::runner {

std::optional<CapturedRun> ask_ffprobe(const std::vector<std::string>& question, int time_limit_ms, size_t kept_bytes,
                                       int cancel_fd, CapturedErrors errors) {
    std::string ffprobe = resolve_program("ffprobe");
    // Nullopt here means ffprobe was not found; a run that was cut short or failed still comes
    // back, for the caller to judge by `ended` and `wait_status`.
    if (ffprobe.empty()) {
        return std::nullopt;
    }
    std::vector<std::string> arguments;
    arguments.reserve(question.size() + 1);
    arguments.push_back(std::move(ffprobe));
    arguments.insert(arguments.end(), question.begin(), question.end());
    return run_captured(arguments, time_limit_ms, kept_bytes, cancel_fd, errors);
}

std::optional<core::StreamCount> count_frames(const std::string& path, int cancel_fd) {
    // A pipe or a device is never read here: its bytes are the encoder's.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    constexpr size_t kept_answer_bytes = 4096;
    const std::optional<CapturedRun> run = ask_ffprobe(core::count_probe_arguments(path), count_time_limit_ms,
                                                       kept_answer_bytes, cancel_fd, CapturedErrors::dropped);
    // The order matters: the exit code can be read only after WIFEXITED holds, so a death by
    // signal 9 stops there and an exit code of 1 at the last test.
    if (!run || !run->ended || !WIFEXITED(run->wait_status) || WEXITSTATUS(run->wait_status) != 0) {
        return std::nullopt;
    }
    return core::parse_stream_count(run->output);
}

std::optional<core::FileStreams> probe_file_streams(const std::string& path, int cancel_fd) {
    struct stat status {};
    // stat follows links, so a link to a regular file is probed too.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    constexpr int time_limit_ms = 20000;  // the headers only
    constexpr size_t kept_answer_bytes = 16 * 1024;
    const std::optional<CapturedRun> run = ask_ffprobe(core::streams_probe_arguments(path), time_limit_ms,
                                                       kept_answer_bytes, cancel_fd, CapturedErrors::dropped);
    if (!run || !run->ended || !WIFEXITED(run->wait_status) || WEXITSTATUS(run->wait_status) != 0) {
        return std::nullopt;
    }
    return core::parse_file_streams(run->output);
}

}  // namespace kovrel::runner
