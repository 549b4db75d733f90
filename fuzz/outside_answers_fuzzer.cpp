// Feeds arbitrary text to the readers of what other programs tell Kovrel about a job: ffprobe's count of a file's
// frames and its list of streams, and the encoder's two-pass log of each chunk of a split job, then plans the
// second pass from the logs. The first byte picks the reader and the number of chunks. Checks that what is read
// stays within sane ranges and that every chunk's share is a vbitrate the encoder takes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/chunk_plan.h"
#include "core/frame_check.h"
#include "core/job_checks.h"

namespace {

using namespace kovrel::core;

void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void check_counts(std::string_view answer, std::string_view other) {
    const std::optional<StreamCount> source = parse_stream_count(answer);
    const std::optional<StreamCount> output = parse_stream_count(other);
    for (const std::optional<StreamCount>& count : {source, output}) {
        if (count && (count->frames < 0 || count->frames > 100'000'000 || !std::isfinite(count->frame_rate) ||
                      count->frame_rate < 0 || !std::isfinite(count->seconds) || count->seconds < 0)) {
            fail("a count out of range");
        }
    }
    if (source && output) {
        const std::string note = frames_note(*source, *output);
        if (!note.empty() && dropped_frames_failure(*source, *output)) {
            fail("a job both failed and noted");
        }
        if (split_frames_failure(source->frames, *output).has_value() != (source->frames != output->frames)) {
            fail("a split job judged by other than its frames");
        }
    }
}

void check_streams(std::string_view answer) {
    const SourceStreams streams = parse_source_streams(answer);
    if (streams.audio_codec.find('\n') != std::string::npos) {
        fail("a codec name across lines");
    }
}

void check_logs(std::string_view text, int chunks) {
    std::vector<std::vector<FirstPassFrame>> logs;
    const size_t part = text.size() / static_cast<size_t>(chunks) + 1;
    for (int i = 0; i < chunks; ++i) {
        const size_t from = std::min(text.size(), static_cast<size_t>(i) * part);
        logs.push_back(parse_pass_log(text.substr(from, part)));
        for (const FirstPassFrame& frame : logs.back()) {
            if (!std::isfinite(frame.texture_bits) || !std::isfinite(frame.other_bits) ||
                !std::isfinite(frame.qscale) || frame.texture_bits < 0 || frame.other_bits < 0 || frame.qscale <= 0) {
                fail("a frame out of range");
            }
        }
    }
    ChunkJob job;
    job.settings.srcfile = "in.mpg";
    job.settings.destfile = "out.avi";
    job.settings.video_codec = codec::mpeg4;
    job.settings.autopass = passes::two;
    job.settings.vbitrate_enabled = 1;
    job.settings.vqscale_enabled = 0;
    job.settings.vbitrate = 1000;
    job.source.frames = 25 * 60;
    job.source.rate_num = 25;
    job.spans = chunk_spans(job.source, chunks);
    job.context = {EncoderForms::current, "/run/kovrel-job-fuzz", false};
    if (job.spans.size() != logs.size()) {
        return;
    }
    for (const int32_t vbitrate : second_pass_vbitrates(job, logs)) {
        if (vbitrate < 4 || vbitrate > 24'000'000) {
            fail("a vbitrate the encoder refuses");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const int chunks = 1 + data[0] % 8;
    switch (data[0] / 8 % 3) {
        case 0: {
            const size_t half = text.size() / 2;
            check_counts(text.substr(0, half), text.substr(half));
            break;
        }
        case 1:
            check_streams(text);
            break;
        default:
            check_logs(text, chunks);
            break;
    }
    return 0;
}
