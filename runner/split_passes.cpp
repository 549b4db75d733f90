#include "runner/split_passes.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "core/job_outcome.h"
#include "core/passes.h"
#include "platform/files.h"
#include "runner/output_verdict.h"

namespace kovrel::runner {

namespace {

// The most of a log or a failure file read at once.
constexpr size_t read_bound = 1024 * 1024;

// What was written to `path` after its first `from` bytes, up to the bound; empty when it cannot be read.
std::string read_from(const std::string& path, uint64_t from) {
    return platform::read_file(path, read_bound, from).value_or("");
}

// The lines a part's failure left (the decoder's, then the encoder's), without their line feeds.
std::vector<std::string> failure_lines(const std::string& path) {
    std::vector<std::string> lines;
    const std::string text = read_from(path, 0);
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        if (end > at) {
            lines.push_back(text.substr(at, end - at));
        }
        at = end + 1;
    }
    return lines;
}

// When the part's log was last written: when the part ended, for a part that has.
std::optional<std::filesystem::file_time_type> last_written(const std::string& path) {
    std::error_code error;
    const auto time = std::filesystem::last_write_time(path, error);
    return error ? std::nullopt : std::optional(time);
}

}  // namespace

SplitPasses::SplitPasses(core::ChunkJob job) : job_(std::move(job)) {}

bool SplitPasses::begin_pass(const core::PassRecord& pass, core::MessageSink& out) {
    pass_ = pass.number;
    if (pass_ == 1) {
        job_start_ = Clock::now();
    }
    pass_start_ = Clock::now();
    logs_.assign(job_.spans.size(), ChunkLog{});
    for (const core::PassFile& file : pass.files) {
        if (!platform::write_new_file(file.path, file.text)) {
            out.write("cant write the script of pass " + std::to_string(pass_) + " " + file.path + "\n");
            return false;
        }
        out.write(file.text);
    }
    return true;
}

std::optional<std::string> SplitPasses::finish_pass() {
    const auto now = Clock::now();
    elapsed_ = now - job_start_;
    const size_t parts = pass_ == 1 ? core::part_count(job_) : job_.spans.size();
    const auto file_now = std::filesystem::file_time_type::clock::now();
    for (size_t part = 0; part < job_.spans.size(); ++part) {
        // A log's last write is when its chunk ended; the file clock and the steady clock differ in origin only.
        if (const auto written = last_written(core::part_log(job_, part))) {
            const auto took = (now - pass_start_) - std::chrono::duration_cast<Clock::duration>(file_now - *written);
            chunks_time_ += std::max(took, Clock::duration::zero());
        }
    }
    // Everything that went wrong in the first part that failed: a decoder that failed and an encoder that then
    // failed on what it got, or an encoder that failed and left its decoder writing into a closed pipe.
    for (size_t part = 0; part < parts; ++part) {
        std::vector<std::string> problems = failure_lines(core::part_failure(job_, part));
        const OutputVerdict verdict = judge_output(core::part_file(job_, part), FileSnapshot{});
        if (!verdict.written) {
            problems.push_back(verdict.problem);
        }
        if (!problems.empty()) {
            std::string reason = core::part_name(job_, part) + ": ";
            for (size_t at = 0; at < problems.size(); ++at) {
                reason += (at == 0 ? "" : "; ") + problems[at];
            }
            return reason;
        }
    }
    return std::nullopt;
}

bool SplitPasses::in_last_pass() const {
    return pass_ == core::pass_count(job_.settings.autopass);
}

std::optional<core::EncoderStatus> SplitPasses::progress() {
    core::EncoderStatus sum;
    bool any = false;
    for (size_t part = 0; part < logs_.size(); ++part) {
        ChunkLog& log = logs_[part];
        const std::string text = read_from(core::part_log(job_, part), log.read);
        log.read += text.size();
        log.status.feed(text);
        if (const std::optional<core::EncoderStatus> status = log.status.latest()) {
            any = true;
            sum.frames += status->frames;
            sum.fps += status->fps;
            sum.size_mb += status->size_mb;
            sum.video_kbps += status->video_kbps;
        }
    }
    if (!any) {
        return std::nullopt;
    }
    sum.position_s = static_cast<double>(sum.frames) * core::frame_seconds(job_.source);
    sum.percent = static_cast<int>(std::min<long>(99, sum.frames * 100 / std::max(job_.source.frames, 1L)));
    if (sum.fps > 0) {
        sum.remaining_min = static_cast<int>(
            std::lround(static_cast<double>(std::max(job_.source.frames - sum.frames, 0L)) / sum.fps / 60));
    }
    return sum;
}

std::string SplitPasses::summary() const {
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    return "in " + std::to_string(job_.spans.size()) +
           " chunks side by side: " + core::clock_text(duration_cast<seconds>(elapsed_)) +
           "; one chunk after another about " + core::clock_text(duration_cast<seconds>(chunks_time_));
}

}  // namespace kovrel::runner
