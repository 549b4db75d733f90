/*
 * Carries a split job through its passes: begin_pass writes the pass's files and resets the log
 * positions, progress adds up what the chunks' logs say while the pass runs, and finish_pass
 * judges the parts it left. The later calls go by the pass number and the mux flag that begin_pass
 * stores, so it must come first for each pass. Before a second pass, the first pass's logs are
 * read back to give each chunk its bitrate. Apart from the class, a joined file's frames are
 * counted from its headers, or by ffprobe when those do not serve.
 */
#include "runner/split_passes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "core/job_outcome.h"
#include "core/passes.h"
#include "platform/files.h"
#include "runner/ffprobe.h"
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
    // A last line without a line feed counts too, as min turns find's npos into the text's size.
    // For "a\n\nb" the ends are 1, 2 and 4, and the empty piece in the middle is dropped.
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        if (end > at) {
            lines.push_back(text.substr(at, end - at));
        }
        at = end + 1;
    }
    return lines;
}

// The frames of a chunk's two-pass log, read a piece at a time: a long chunk's log runs to many megabytes.
std::vector<core::FirstPassFrame> read_pass_log(const std::string& path) {
    std::vector<core::FirstPassFrame> frames;
    uint64_t read = 0;
    std::string rest;
    while (const std::optional<std::string> piece = platform::read_file(path, read_bound, read)) {
        if (piece->empty()) {
            break;
        }
        read += piece->size();
        rest += *piece;
        // A piece may end in the middle of a line, so parsing stops at the last line feed and the
        // remainder waits in rest for the next piece. What is left at the end is a line that was
        // never closed.
        const size_t whole = rest.rfind('\n');
        if (whole == std::string::npos) {
            continue;
        }
        const std::vector<core::FirstPassFrame> more = core::parse_pass_log(std::string_view(rest).substr(0, whole));
        frames.insert(frames.end(), more.begin(), more.end());
        rest.erase(0, whole + 1);
    }
    const std::vector<core::FirstPassFrame> last = core::parse_pass_log(rest);
    frames.insert(frames.end(), last.begin(), last.end());
    return frames;
}

}  // namespace

SplitPasses::SplitPasses(core::ChunkJob job) : job_(std::move(job)) {}

bool SplitPasses::begin_pass(const core::PassRecord& pass, core::MessageSink& out) {
    pass_ = pass.number;
    muxing_ = pass.role == core::PassRole::mux;
    if (pass_ == 1) {
        job_start_ = Clock::now();
    }
    // The new pass's logs are read from byte 0, by status readers that hold nothing of the pass
    // before.
    logs_.assign(job_.spans.size(), ChunkLog{});
    const std::optional<std::string> shared = pass_ == 2 ? shared_bits_script(out) : std::nullopt;
    for (const core::PassFile& file : pass.files) {
        const bool script = shared && file.path == core::pass_script_path(job_, pass_);
        const std::string& text = script ? *shared : file.text;
        if (!platform::write_new_file(file.path, text)) {
            out.write("cant write the script of pass " + std::to_string(pass_) + " " + file.path + "\n");
            return false;
        }
        out.write(text);
    }
    return true;
}

std::optional<std::string> SplitPasses::shared_bits_script(core::MessageSink& out) const {
    if (!core::shares_bits(job_.settings)) {
        return std::nullopt;
    }
    std::vector<std::vector<core::FirstPassFrame>> logs;
    for (size_t chunk = 0; chunk < job_.spans.size(); ++chunk) {
        logs.push_back(read_pass_log(core::chunk_pass_log(job_, chunk)));
    }
    const std::vector<int32_t> vbitrates = core::second_pass_vbitrates(job_, logs);
    // Returning nothing makes begin_pass write the script that came with the pass, so logs that
    // cannot be read cost the sharing of bits and not the job.
    if (vbitrates.empty()) {
        out.write("the chunks' two-pass logs cannot be read: each chunk's second pass runs at the job's bitrate\n");
        return std::nullopt;
    }
    core::StringSink messages;
    return core::pass_script(job_, pass_, messages, vbitrates);
}

std::optional<std::string> SplitPasses::finish_pass() {
    const auto now = Clock::now();
    // Taken before the mux step's early return, so that the time summary() prints covers that step
    // too.
    elapsed_ = now - job_start_;
    if (muxing_) {
        return std::nullopt;  // the mux step's file is judged as a whole job's is
    }
    const size_t parts = pass_ == 1 ? core::part_count(job_) : job_.spans.size();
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
    return pass_ == core::chunk_pass_count(job_);
}

std::optional<core::EncoderStatus> SplitPasses::progress() {
    if (muxing_) {
        return std::nullopt;  // the chunks are done
    }
    core::EncoderStatus sum;
    bool any = false;
    for (size_t part = 0; part < logs_.size(); ++part) {
        ChunkLog& log = logs_[part];
        const std::string text = read_from(core::part_log(job_, part), log.read);
        // Moves on by the bytes really got, so no part of a log is fed twice. One call takes at
        // most 1 MiB of a log; a longer stretch is caught up by the calls that follow, and a log
        // that cannot be read yet is tried again from the same place.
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
    const long frames = core::job_frames(job_);
    // Stays at 99 until the pass is over, even when the chunks have written everything: 450 of 900
    // frames give 50, 900 of 900 give 99. A frame count of 0 is taken as 1, to keep the division
    // valid.
    sum.percent = static_cast<int>(std::min<long>(99, sum.frames * 100 / std::max(frames, 1L)));
    // The chunks run side by side, so their added speeds are the job's: with 7200 frames to go at
    // 4 times 30 fps, 7200 / 120 / 60 is 1 minute. Without a speed there is nothing to divide by,
    // and the time left is not set.
    if (sum.fps > 0) {
        sum.remaining_min =
            static_cast<int>(std::lround(static_cast<double>(std::max(frames - sum.frames, 0L)) / sum.fps / 60));
    }
    return sum;
}

std::string SplitPasses::summary() const {
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    return "in " + std::to_string(job_.spans.size()) +
           " chunks side by side: " + core::clock_text(duration_cast<seconds>(elapsed_));
}

std::optional<core::StreamCount> count_joined_frames(const std::string& path) {
    std::optional<long> frames;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        const core::ReadAt read_at = [fd](uint64_t offset, char* into, size_t size) {
            // pread may give less than was asked, so the loop goes on from where it stopped. The
            // end of the file or an error gives false, so a buffer that is only partly filled is
            // not taken for a header.
            while (size > 0) {
                const ssize_t got = ::pread(fd, into, size, static_cast<off_t>(offset));
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                if (got <= 0) {
                    return false;
                }
                into += got;
                size -= static_cast<size_t>(got);
                offset += static_cast<uint64_t>(got);
            }
            return true;
        };
        frames = core::avi_video_frames(static_cast<uint64_t>(status.st_size), read_at);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    if (!frames) {
        return count_frames(path);
    }
    return core::StreamCount{*frames, 0, 0};
}

}  // namespace kovrel::runner
