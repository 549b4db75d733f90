// Feeds arbitrary text to the reader of ffprobe's answer about a source, as a source file could make ffprobe say
// anything, and plans the split job it allows: the first byte picks the number of chunks. Checks that the chunks
// hold every frame once and in order, that each seek and trim is a finite time and no seek lies before the start,
// and that each pass's script has a pipeline for every chunk.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "core/chunk_plan.h"
#include "core/passes.h"
#include "tests/support/occurrences.h"

namespace {

using namespace kovrel::core;
using kovrel::test_support::occurrences;

void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void check_plan(const SourceFrames& source, int chunks) {
    ChunkJob job;
    job.settings.srcfile = "in.mpg";
    job.settings.destfile = "out.avi";
    job.settings.video_codec = codec::mpeg4;
    job.settings.autopass = chunks % 2 == 0 ? passes::two : passes::disabled;
    job.source = source;
    job.spans = chunk_spans(source, chunks);
    job.context = {EncoderForms::current, "/run/kovrel-job-fuzz", false};
    if (job.spans.empty()) {
        fail("no chunk");
    }
    long next = 0;
    for (size_t at = 0; at < job.spans.size(); ++at) {
        const ChunkSpan& span = job.spans[at];
        if (span.first != next || span.frames <= 0) {
            fail("the chunks do not hold every frame once, in order");
        }
        next += span.frames;
        if (!std::isfinite(span.seek_s) || span.seek_s < 0 || (span.trim_s && !std::isfinite(*span.trim_s))) {
            fail("a seek or trim that is not a time");
        }
    }
    if (next != source.frames) {
        fail("the chunks do not reach the end");
    }
    for (long pass = 1; pass <= pass_count(job.settings.autopass); ++pass) {
        StringSink messages;
        const std::optional<std::string> script = pass_script(job, pass, messages);
        if (!script || occurrences(*script, "-demuxer y4m") != job.spans.size()) {
            fail("a pass's script without a pipeline for every chunk");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const int chunks = 1 + data[0] % 40;
    const std::string_view answer(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::variant<SourceFrames, std::string> parsed = parse_source_frames(answer);
    if (const auto* source = std::get_if<SourceFrames>(&parsed)) {
        if (source->frames < 2 || source->rate_num <= 0 || source->rate_den <= 0 || source->longest_gop_s <= 0) {
            fail("a source taken that cannot be split");
        }
        check_plan(*source, chunks);
        for (const bool two_pass : {false, true}) {
            const int automatic = auto_chunks(*source, 64, two_pass);
            if (automatic < 1 || automatic > max_chunks) {
                fail("auto gives a number of chunks out of range");
            }
        }
    } else if (std::get<std::string>(parsed).empty()) {
        fail("a refusal without a reason");
    }
    return 0;
}
