#include "core/chunk_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/occurrences.h"

namespace kovrel::core {
namespace {

using test_support::occurrences;

// ffprobe's compact answer for a source of `frames` video packets at 25 fps with a keyframe every `gop` (0: none).
std::string probe_answer(long frames, long gop, bool audio, std::string_view rates = "25/1|avg_frame_rate=25/1") {
    std::string answer;
    for (long at = 0; at < frames; ++at) {
        answer += "packet|stream_index=0|flags=" + std::string(gop > 0 && at % gop == 0 ? "K_" : "__") + "\n";
        if (audio) {
            answer += "packet|stream_index=1|flags=K_\n";
        }
    }
    answer +=
        "stream|index=0|codec_type=video|r_frame_rate=" + std::string(rates) + "|start_time=0.540000|side_data|\n";
    if (audio) {
        answer += "stream|index=1|codec_type=audio|r_frame_rate=0/0|avg_frame_rate=0/0|start_time=0.529089\n";
    }
    return answer;
}

// The answer with the video stream's start time replaced.
std::string far_start(std::string answer, const std::string& start) {
    const std::string was = "start_time=0.540000";
    return answer.replace(answer.find(was), was.size(), "start_time=" + start);
}

SourceFrames source_of(const std::string& answer) {
    const auto parsed = parse_source_frames(answer);
    EXPECT_TRUE(std::holds_alternative<SourceFrames>(parsed)) << std::get<std::string>(parsed);
    return std::holds_alternative<SourceFrames>(parsed) ? std::get<SourceFrames>(parsed) : SourceFrames{};
}

TEST(SourceFrames, CountsTheVideoPacketsAndTheLongestStretchBetweenKeyframes) {
    const SourceFrames source = source_of(probe_answer(300, 15, true));
    EXPECT_EQ(source.frames, 300);
    EXPECT_EQ(source.rate_num, 25);
    EXPECT_EQ(source.rate_den, 1);
    EXPECT_DOUBLE_EQ(source.start_s, 0.54);
    EXPECT_DOUBLE_EQ(source.longest_gop_s, 0.6);
    EXPECT_TRUE(source.has_audio);
    // A last keyframe far from the end counts as a long stretch; no audio stream, no audio.
    const SourceFrames tail = source_of(probe_answer(300, 250, false));
    EXPECT_DOUBLE_EQ(tail.longest_gop_s, 10.0);
    EXPECT_FALSE(tail.has_audio);
}

TEST(SourceFrames, SaysWhyASourceCannotBeSplit) {
    const struct {
        std::string answer;
        std::string why;
    } rows[] = {
        {"stream|index=0|codec_type=audio|r_frame_rate=0/0\n", "the source has no video"},
        {probe_answer(300, 15, false, "0/0|avg_frame_rate=0/0"), "the source's frame rate cannot be read"},
        {probe_answer(300, 15, false, "30/1|avg_frame_rate=24/1"), "the source's frame rate varies"},
        {probe_answer(1, 15, false), "the source's frames cannot be counted"},
        {probe_answer(300, 0, false), "the source has no keyframe"},
        {"", "the source has no video"},
        // Numbers no real file holds, as an ffprobe that is not the real one could answer.
        {probe_answer(300, 15, false, "9223372036854775807/1|avg_frame_rate=9223372036854775807/1"),
         "the source's frame rate is out of range"},
        {probe_answer(300, 15, false, "1/1000|avg_frame_rate=1/1000"), "the source's frame rate is out of range"},
        {far_start(probe_answer(300, 15, false), "1e300"), "the source's start time is out of range"},
        {far_start(probe_answer(300, 15, false), "-90000"), "the source's start time is out of range"},
        {"packet|stream_index=5000|flags=K_\n" + probe_answer(300, 15, false),
         "ffprobe's answer names a stream out of range"},
        {"packet|stream_index=-1|flags=K_\n" + probe_answer(300, 15, false),
         "ffprobe's answer names a stream out of range"},
    };
    for (const auto& row : rows) {
        const auto parsed = parse_source_frames(row.answer);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << row.why;
        EXPECT_EQ(std::get<std::string>(parsed), row.why);
    }
    // A muxer's rounding of the average rate is not a rate that varies.
    source_of(probe_answer(300, 15, false, "30000/1001|avg_frame_rate=2997/100"));
}

TEST(FrameRate, ReadsWholeNumbersAboveZeroOnEitherSideOfTheSlash) {
    const struct {
        std::string_view text;
        std::optional<double> per_second;
    } rows[] = {
        {"25/1", 25.0},           {"30000/1001", 30000.0 / 1001}, {"0/0", std::nullopt},
        {"25", std::nullopt},     {"-25/1", std::nullopt},        {"25/0", std::nullopt},
        {"25.0/1", std::nullopt}, {"25/1x", std::nullopt},        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        const std::optional<FrameRate> rate = parse_frame_rate(row.text);
        EXPECT_EQ(rate.has_value(), row.per_second.has_value()) << row.text;
        if (rate && row.per_second) {
            EXPECT_DOUBLE_EQ(rate->per_second(), *row.per_second) << row.text;
        }
    }
}

TEST(ChunkSpans, EveryFrameOnceInOrderWithTheSeekBeforeTheKeyframeNeeded) {
    for (const long frames : {2L, 7L, 300L, 3001L}) {
        for (const int chunks : {1, 2, 3, 8, 14, 50}) {
            SourceFrames source{frames, 25, 1, 0.54, 10.0, true};
            const std::vector<ChunkSpan> spans = chunk_spans(source, chunks);
            ASSERT_EQ(static_cast<long>(spans.size()), std::min<long>(chunks, frames));
            long next = 0;
            for (size_t at = 0; at < spans.size(); ++at) {
                const ChunkSpan& span = spans[at];
                EXPECT_EQ(span.first, next);
                const bool last = at + 1 == spans.size();
                EXPECT_EQ(span.frames == 0, last);
                next += last ? frames - span.first : span.frames;
                if (at == 0) {
                    EXPECT_EQ(span.seek_s, 0.0);
                    EXPECT_FALSE(span.trim_s);
                    continue;
                }
                ASSERT_TRUE(span.trim_s);
                const double first_frame_s = 0.54 + static_cast<double>(span.first) / 25;
                EXPECT_DOUBLE_EQ(*span.trim_s, first_frame_s - 0.02);
                // Far enough back for the longest stretch between keyframes, never before the start.
                EXPECT_TRUE(span.seek_s == 0.0 || first_frame_s - 0.54 - span.seek_s >= 10.0 + seek_margin_s - 1e-9);
                EXPECT_GE(span.seek_s, 0.0);
            }
            EXPECT_EQ(next, frames);
        }
    }
}

TEST(AutoChunks, OneACoreAtMostFourteenAndNoneShorterThanFiveSecondsOrThirtyForTwoPasses) {
    const struct {
        long frames;  // at 25 fps
        int cores;
        bool two_pass;
        int chunks;
    } rows[] = {
        {3000, 15, false, 14}, {3000, 4, false, 4},    {250, 15, false, 2},   {124, 15, false, 1},
        {300, 15, false, 2},   {30000, 64, false, 14}, {3000, 1, false, 1},   {3000, 15, true, 4},
        {1499, 15, true, 1},   {1500, 15, true, 2},    {30000, 15, true, 14}, {30000, 4, true, 4},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(auto_chunks({row.frames, 25, 1, 0, 1, false}, row.cores, row.two_pass), row.chunks)
            << row.frames << " " << row.cores << " " << row.two_pass;
    }
}

TEST(SplitRefusal, OnlyOneAndTwoPassLavcJobsFromAVideoFileWithTheCurrentForms) {
    EncodeSettings job;
    job.video_codec = codec::mpeg4;
    job.autopass = passes::two;
    EXPECT_EQ(split_refusal(job, EncoderForms::current), std::nullopt);
    EXPECT_EQ(split_refusal(job, EncoderForms::classic), "the encoder takes the classic forms");
    EncodeSettings three = job;
    three.autopass = passes::three;
    EXPECT_EQ(split_refusal(three, EncoderForms::current), "a three-pass job is not split");
    EncodeSettings dvd = job;
    dvd.source_type = source::dvd;
    EXPECT_EQ(split_refusal(dvd, EncoderForms::current), "only a video file is split");
    EncodeSettings frameno = job;
    frameno.video_codec = codec::frameno;
    EXPECT_EQ(split_refusal(frameno, EncoderForms::current), "only a lavc video codec is split");
}

ChunkJob job_of(int32_t autopass, bool audio) {
    ChunkJob job;
    job.settings.srcfile = "in $(touch x).mpg";
    job.settings.destfile = "-out.avi";
    job.settings.video_codec = codec::mpeg4;
    job.settings.autopass = autopass;
    job.settings.audio_codec = audio::mp3lame;
    job.source = {300, 25, 1, 0.54, 0.6, audio};
    job.spans = chunk_spans(job.source, 3);
    job.context = {EncoderForms::current, "/run/kovrel-job-abc123", false};
    return job;
}

std::string script_of(const ChunkJob& job, long pass) {
    StringSink messages;
    const std::optional<std::string> script = pass_script(job, pass, messages);
    EXPECT_TRUE(script) << messages.text();
    return script.value_or("");
}

TEST(PassScript, OnePassRunsEveryChunkAndTheAudioSideBySideThenJoins) {
    const ChunkJob job = job_of(passes::disabled, true);
    const std::string script = script_of(job, 1);
    EXPECT_EQ(occurrences(script, "\"ffmpeg\" -nostdin -v error -threads 1 -copyts"), 3u);
    EXPECT_EQ(occurrences(script, "- -demuxer y4m -nosound -noskip"), 3u);
    EXPECT_EQ(occurrences(script, " &\n"), 4u);  // three chunks and the audio in the background
    EXPECT_EQ(occurrences(script, "-frames:v 100"), 2u);
    EXPECT_NE(script.find("-ss "), std::string::npos);  // 4 s in: no seek needed before the second
    EXPECT_NE(script.find(" -map 0:v:0 -vf trim=start=4.520000 -frames:v 100 "), std::string::npos);
    EXPECT_NE(script.find(" -map 0:v:0 -vf trim=start=8.520000 -fps_mode"), std::string::npos);
    EXPECT_NE(script.find("-o \"/run/kovrel-job-abc123/audio/frameno.avi\"  -ovc frameno"), std::string::npos);
    // Only the chunks' own files joined, in order, with the audio put in; never the source; always an AVI file.
    EXPECT_EQ(chunk_list(job),
              "file '/run/kovrel-job-abc123/chunk-01/chunk.avi'\n"
              "file '/run/kovrel-job-abc123/chunk-02/chunk.avi'\n"
              "file '/run/kovrel-job-abc123/chunk-03/chunk.avi'\n");
    EXPECT_NE(script.find("-f concat -safe 0 -i \"file:/run/kovrel-job-abc123/chunks.txt\" -i "
                          "\"file:/run/kovrel-job-abc123/audio/frameno.avi\" -map 0:v -map 1:a -c copy -f avi -y "
                          "\"file:-out.avi\"\n"),
              std::string::npos);
    // The source path reaches ffmpeg (as a file, whatever its name) and the audio's encoder in double quotes, $
    // escaped.
    EXPECT_EQ(occurrences(script, "-i \"file:in \\$(touch x).mpg\""), 3u);
    EXPECT_EQ(occurrences(script, "\"in \\$(touch x).mpg\""), 1u);
    EXPECT_EQ(occurrences(script, "$(touch"), 4u);
    EXPECT_LT(script.find("wait\n"), script.find("-f concat"));
    // The console says what each part is as it starts.
    EXPECT_NE(script.find("echo \"chunk 1 of 3: frames 0 to 99\"\n"), std::string::npos);
    EXPECT_NE(script.find("echo \"chunk 3 of 3: frames 200 to the end\"\n"), std::string::npos);
}

TEST(PassScript, TwoPassesKeepAPassLogPerChunkAndJoinAfterTheSecond) {
    const ChunkJob job = job_of(passes::two, true);
    const std::string first = script_of(job, 1);
    const std::string second = script_of(job, 2);
    EXPECT_EQ(occurrences(first, "vpass=1"), 3u);
    EXPECT_EQ(occurrences(second, "vpass=2"), 3u);
    EXPECT_EQ(occurrences(first, "-ovc frameno"), 1u);
    EXPECT_EQ(occurrences(second, "-ovc frameno"), 0u);
    for (const std::string_view log : {"chunk-01/divx2pass.log", "chunk-02/divx2pass.log", "chunk-03/divx2pass.log"}) {
        EXPECT_EQ(occurrences(first, log), 1u) << log;
        EXPECT_EQ(occurrences(second, log), 1u) << log;
    }
    EXPECT_EQ(occurrences(first, "-f concat"), 0u);
    EXPECT_EQ(occurrences(first, "mkdir "), 1u);
    EXPECT_EQ(occurrences(second, "mkdir "), 0u);
    EXPECT_EQ(occurrences(second, "-map 1:a"), 1u);
}

TEST(ChunkList, QuotesEachPathAsTheListReadsIt) {
    ChunkJob job = job_of(passes::disabled, false);
    job.spans.resize(1);
    job.context.job_folder = "/run/it's here";
    EXPECT_EQ(chunk_list(job), "file '/run/it'\\''s here/chunk-01/chunk.avi'\n");
}

TEST(PassScript, ASourceWithoutSoundIsJoinedWithoutAny) {
    const std::string script = script_of(job_of(passes::disabled, false), 1);
    EXPECT_EQ(occurrences(script, " &\n"), 3u);
    EXPECT_EQ(occurrences(script, "frameno"), 0u);
    EXPECT_NE(script.find("-i \"file:/run/kovrel-job-abc123/chunks.txt\" -c copy -f avi -y \"file:-out.avi\"\n"),
              std::string::npos);
}

}  // namespace
}  // namespace kovrel::core
