#include "runner/split_source.h"

#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <future>

#include "core/formats_job.h"
#include "platform/event_flag.h"
#include "runner/encoder_probe.h"
#include "runner/ffprobe.h"
#include "runner/poll_retrying.h"

namespace kovrel::runner {

namespace {

// One line a packet: room for some hours of video and audio. An answer that fills it is not read: it may be cut
// anywhere, and a bigger one is kept from taking the memory.
constexpr size_t kept_answer_bytes = 64 * 1024 * 1024;

}  // namespace

std::variant<SplitSource, std::string> probe_split_source(const std::string& source, int time_limit_ms, int cancel_fd) {
    const std::string ffmpeg = resolve_program("ffmpeg");
    if (ffmpeg.empty()) {
        return std::string("ffmpeg is not installed");
    }
    std::vector<std::string> question = core::source_probe_arguments();
    question.push_back(core::ffmpeg_input(source));
    // Its warnings dropped: the answer comes in blocks that cut its lines anywhere, and a warning written between
    // two blocks would spoil the line it falls in.
    const std::optional<CapturedRun> run =
        ask_ffprobe(question, time_limit_ms, kept_answer_bytes, cancel_fd, CapturedErrors::dropped);
    if (!run) {
        return std::string("ffmpeg is not installed");  // its ffprobe with it
    }
    if (!run->ended || !WIFEXITED(run->wait_status) || WEXITSTATUS(run->wait_status) != 0) {
        return std::string("ffprobe cannot read the source");
    }
    if (run->output.size() >= kept_answer_bytes) {
        return std::string("ffprobe's answer is over 64 MB");
    }
    std::variant<core::SourceFrames, std::string> frames = core::parse_source_frames(run->output);
    if (const std::string* why = std::get_if<std::string>(&frames)) {
        return *why;
    }
    return SplitSource{std::get<core::SourceFrames>(frames), ffmpeg};
}

int available_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        return std::max(1, CPU_COUNT(&set));
    }
    return static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

std::variant<SplitPlan, std::string> plan_split(const core::EncodeSettings& settings, core::EncoderForms forms,
                                                std::optional<int> chunks, int cancel_fd) {
    if (const std::optional<std::string> refusal = core::split_refusal(settings, forms)) {
        return *refusal;
    }
    std::variant<SplitSource, std::string> source =
        probe_split_source(settings.srcfile, source_probe_time_limit_ms, cancel_fd);
    if (const std::string* why = std::get_if<std::string>(&source)) {
        return *why;
    }
    SplitPlan plan{std::get<SplitSource>(source), 1};
    const bool two_pass = core::picture_autopass(settings) == core::passes::two;
    // A range is cut into chunks of its own frames; one that is not a range of the source is refused later.
    core::SourceFrames cut = plan.source.frames;
    const std::variant<core::FrameRange, std::string> range =
        core::frame_range(settings.range_start, settings.range_end, plan.source.frames);
    if (const auto* frames = std::get_if<core::FrameRange>(&range)) {
        cut.frames = frames->frames;
    }
    const int wanted = chunks.value_or(core::auto_chunks(cut, available_cores(), two_pass));
    plan.chunks = static_cast<int>(std::min<long>(wanted, cut.frames));
    if (plan.chunks < 2) {
        return std::string("the source is too short to split");
    }
    return plan;
}

struct SourceReadBeside::State {
    int cancel_fd = -1;
    platform::EventFlag end;
    platform::EventFlag done;
    std::future<core::JobSplit> learned;
};

SourceReadBeside::SourceReadBeside(Learn learn, int cancel_fd) : state_(std::make_unique<State>()) {
    state_->cancel_fd = cancel_fd;
    state_->learned = std::async(std::launch::async, [state = state_.get(), learn = std::move(learn)] {
        // Said done however the read ends, so that take() never waits for a thread that is gone.
        struct Done {
            const platform::EventFlag& flag;
            ~Done() { flag.raise(); }
        } done{state->done};
        return learn(state->end.fd());
    });
}

SourceReadBeside::~SourceReadBeside() {
    if (state_->learned.valid()) {
        state_->end.raise();
        state_->learned.wait();
    }
}

core::JobSplit SourceReadBeside::take() {
    pollfd watch[2] = {{state_->done.fd(), POLLIN, 0}, {state_->cancel_fd, POLLIN, 0}};
    while (watch[0].fd >= 0 && poll_retrying(watch, 2, -1) >= 0 && (watch[0].revents & POLLIN) == 0) {
        if ((watch[1].revents & POLLIN) != 0) {
            state_->end.raise();  // the read ends at once
        }
        if (watch[1].revents != 0) {
            watch[1].fd = -1;  // only the read's end is waited for now
        }
    }
    return state_->learned.get();
}

}  // namespace kovrel::runner
