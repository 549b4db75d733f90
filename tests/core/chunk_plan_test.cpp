#include "core/chunk_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/occurrences.h"

namespace kovrel::core {
namespace {

using test_support::occurrences;

// ffprobe's compact answer for a source of `frames` video packets at 25 fps from 0.54 s (in a time base of 1/90000)
// with a keyframe every `gop` (0: none), each packet at its place in time (`pts_step` apart).
std::string probe_answer(long frames, long gop, bool audio, std::string_view rates = "25/1|avg_frame_rate=25/1",
                         long pts_step = 3600) {
    std::string answer;
    for (long at = 0; at < frames; ++at) {
        answer += "packet|stream_index=0|pts=" + std::to_string(48600 + at * pts_step) +
                  "|dts=N/A|flags=" + std::string(gop > 0 && at % gop == 0 ? "K_" : "__") + "\n";
        if (audio) {
            answer += "packet|stream_index=1|pts=" + std::to_string(at * 3600) + "|dts=N/A|flags=K_\n";
        }
    }
    answer += "stream|index=0|codec_type=video|r_frame_rate=" + std::string(rates) +
              "|time_base=1/90000|start_time=0.540000|side_data|\n";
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
    source_of(probe_answer(300, 15, false, "30000/1001|avg_frame_rate=2997/100", 3003));
}

// Frame times of a 25 fps source from 1 s, in the order given: each frame at its place, then `changes` applied.
std::vector<double> frame_times(std::vector<std::pair<size_t, double>> changes, size_t frames = 500) {
    std::vector<double> times;
    for (size_t at = 0; at < frames; ++at) {
        times.push_back(1.0 + static_cast<double>(at) * 0.04);
    }
    for (const auto& [at, time] : changes) {
        times.at(at) = time;
    }
    return times;
}

TEST(FrameSpacing, EveryFrameWithinHalfAFrameOfItsPlaceInTheOrderShown) {
    std::vector<double> reordered = frame_times({});
    // Decoding order with two B-frames: 0 3 1 2 6 4 5 ...
    for (size_t at = 1; at + 2 < reordered.size(); at += 3) {
        std::rotate(reordered.begin() + static_cast<long>(at), reordered.begin() + static_cast<long>(at) + 2,
                    reordered.begin() + static_cast<long>(at) + 3);
    }
    std::vector<double> dropped = frame_times({});  // an AVI file's dropped frames leave no packet
    dropped.erase(dropped.begin() + 100, dropped.begin() + 105);
    std::vector<double> missing = frame_times({});
    missing.erase(missing.begin() + 375);
    const struct {
        const char* name;
        std::vector<double> times;
        std::optional<std::string> why;
    } rows[] = {
        {"even", frame_times({}), std::nullopt},
        {"B-frames reordered", reordered, std::nullopt},
        {"a muxer's rounding", frame_times({{10, 1.419}, {11, 1.441}}), std::nullopt},
        {"one late", frame_times({{375, 16.03}}),
         "the source's frames are not evenly spaced (frame 375 is 0.03 s late)"},
        {"one late, within half a frame", frame_times({{375, 16.019}}), std::nullopt},
        // Shown after the next: the next is then the one off its place.
        {"one late past the next", frame_times({{375, 16.08}}),
         "the source's frames are not evenly spaced (frame 375 is 0.04 s late)"},
        {"one early", frame_times({{200, 8.97}}),
         "the source's frames are not evenly spaced (frame 200 is 0.03 s early)"},
        {"one missing", missing, "the source's frames are not evenly spaced (frame 375 is 0.04 s late)"},
        {"dropped frames", dropped, "the source's frames are not evenly spaced (frame 100 is 0.20 s late)"},
        {"one twice", frame_times({{51, 3.0}}), "the source's frames are not evenly spaced (frame 51 is 0.04 s early)"},
        {"the first late", frame_times({{0, 1.04}}),
         "the source's frames are not evenly spaced (frame 0 is 0.04 s late)"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(frame_spacing(row.times, 1.0, 0.04), row.why) << row.name;
    }
}

// ffprobe's answer for `packets` ("pts dts flags" each) of a video stream at 25/1 in a time base of 1/25 from 0.
std::string packets_answer(const std::vector<std::string>& packets, std::string_view start = "0.000000") {
    std::string answer;
    for (const std::string& packet : packets) {
        const size_t space = packet.find(' ');
        const size_t second = packet.find(' ', space + 1);
        answer += "packet|stream_index=0|pts=" + packet.substr(0, space) +
                  "|dts=" + packet.substr(space + 1, second - space - 1) + "|flags=" + packet.substr(second + 1) + "\n";
    }
    return answer + "stream|index=0|codec_type=video|r_frame_rate=25/1|avg_frame_rate=25/1|time_base=1/25|start_time=" +
           std::string(start) + "\n";
}

TEST(SourceFrames, ReadsEachFramesTimeAsTheContainerKeepsIt) {
    // B-frames in AVI: the reference frames carry no presentation time, only their place in the decoding order.
    const SourceFrames avi = source_of(
        packets_answer({"N/A 0 K_", "N/A 1 __", "2 2 __", "3 3 __", "N/A 4 __", "5 5 __", "6 6 __", "N/A 7 K_"}));
    EXPECT_EQ(avi.frames, 8);
    EXPECT_DOUBLE_EQ(avi.start_s, 0.0);
    // Without a start time of the stream's, the first frame shown starts it.
    EXPECT_DOUBLE_EQ(source_of(packets_answer({"11 10 K_", "10 11 __", "12 12 __"}, "N/A")).start_s, 0.4);
    // MPEG-PS, as ffprobe guesses a B-frame's presentation time wrongly (6 for 5): the times the frames are decoded
    // at are evenly spaced, and so are the frames.
    EXPECT_EQ(
        source_of(packets_answer({"3 1 K_", "2 2 __", "4 3 __", "7 4 __", "6 5 __", "6 6 __", "8 7 __"}, "2")).frames,
        7);
    const struct {
        const char* name;
        std::string answer;
        std::string why;
    } rows[] = {
        // An AVI file whose second frame was dropped: its packets skip its place, shown and decoded alike.
        {"dropped", packets_answer({"0 0 K_", "2 2 __", "3 3 __", "4 4 __"}),
         "the source's frames are not evenly spaced (frame 1 is 0.04 s late)"},
        {"no times", packets_answer({"0 0 K_", "N/A N/A __", "2 2 __"}), "the source's frames carry no times"},
        {"no time base",
         probe_answer(30, 15, false).replace(probe_answer(30, 15, false).find("time_base=1/90000"), 17, ""),
         "the source's time base cannot be read"},
    };
    for (const auto& row : rows) {
        const auto parsed = parse_source_frames(row.answer);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << row.name;
        EXPECT_EQ(std::get<std::string>(parsed), row.why) << row.name;
    }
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
                EXPECT_GT(span.frames, 0);
                next += span.frames;
                // Each chunk ends on the time the next begins: none of the frames between them is in two, or none.
                if (last) {
                    EXPECT_FALSE(span.end_s);
                } else {
                    EXPECT_EQ(span.end_s, spans[at + 1].trim_s);
                }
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
    EXPECT_EQ(occurrences(script, "- -cache 16384 -demuxer y4m -nosound -noskip"), 3u);
    EXPECT_EQ(occurrences(script, "/log\" 2>&1 &\n"), 4u);  // three chunks and the audio in the background
    EXPECT_EQ(occurrences(script, "-frames:v"), 0u);
    EXPECT_NE(script.find("-ss "), std::string::npos);  // 4 s in: no seek needed before the second
    EXPECT_NE(script.find(" '[0:v:0]trim=end=4.520000[v]' -map '[v]' -fps_mode"), std::string::npos);
    EXPECT_NE(script.find(" '[0:v:0]trim=start=4.520000:end=8.520000[v]' -map '[v]' -fps_mode"), std::string::npos);
    EXPECT_NE(script.find(" '[0:v:0]trim=start=8.520000[v]' -map '[v]' -fps_mode"), std::string::npos);
    EXPECT_NE(script.find("-o \"/run/kovrel-job-abc123/audio/frameno.avi\"  -ovc frameno"), std::string::npos);
    // Only the chunks' own files joined, in order, with the audio put in; never the source; always an AVI file.
    EXPECT_EQ(chunk_list(job),
              "file '/run/kovrel-job-abc123/chunk-01/chunk.avi'\n"
              "file '/run/kovrel-job-abc123/chunk-02/chunk.avi'\n"
              "file '/run/kovrel-job-abc123/chunk-03/chunk.avi'\n");
    EXPECT_NE(script.find("-f concat -safe 0 -i \"file:/run/kovrel-job-abc123/chunks.txt\" -i "
                          "\"file:/run/kovrel-job-abc123/audio/frameno.avi\" -map 0:v -map 1:a -c copy -f avi -y "
                          "\"file:-out.avi\" &\n"),
              std::string::npos);
    // The source path reaches ffmpeg (as a file, whatever its name) and the audio's encoder in double quotes, $
    // escaped.
    EXPECT_EQ(occurrences(script, "-i \"file:in \\$(touch x).mpg\""), 3u);
    EXPECT_EQ(occurrences(script, "\"in \\$(touch x).mpg\""), 1u);
    EXPECT_EQ(occurrences(script, "$(touch"), 4u);
    // The join starts first, held back by its progress, a FIFO that nothing reads until the parts are waited for
    // and none failed; a part that failed ends it. Only the parts are waited for (the join would never end), and
    // the pass ends as the join does.
    const std::string gate = "\"/run/kovrel-job-abc123/join-progress\"";
    EXPECT_LT(script.find("mkfifo " + gate + " || exit 1\n"), script.find("-f concat"));
    EXPECT_NE(script.find("-nostats -progress \"file:/run/kovrel-job-abc123/join-progress\" -f concat"),
              std::string::npos);
    EXPECT_LT(script.find("-f concat"), script.find("echo \"chunk 1 of 3"));
    EXPECT_EQ(occurrences(script, "join=$!\n"), 1u);
    EXPECT_EQ(occurrences(script, "parts=$!\n"), 1u);
    EXPECT_EQ(occurrences(script, "parts=\"$parts $!\"\n"), 3u);
    EXPECT_EQ(occurrences(script, "\nwait "), 3u);
    EXPECT_EQ(occurrences(script, "\nwait $parts\n"), 1u);
    EXPECT_EQ(occurrences(script, " ] || { kill $join; exit 1; }\n"), 4u);
    EXPECT_LT(script.rfind("kill $join"), script.find("cat " + gate + " >/dev/null &\n"));
    EXPECT_LT(script.find("wait $parts"), script.find("[ ! -e "));
    EXPECT_TRUE(
        script.ends_with("wait $join\njoined=$?\n[ $joined -eq 0 ] || kill $gate 2>/dev/null\nwait $gate\n"
                         "exit $joined\n"))
        << script;
    // The console says what each part is as it starts.
    EXPECT_NE(script.find("echo \"chunk 1 of 3: frames 0 to 99\"\n"), std::string::npos);
    EXPECT_NE(script.find("echo \"chunk 3 of 3: frames 200 to 299\"\n"), std::string::npos);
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
    // The first pass waits for all it started, and has no join to hold back.
    EXPECT_EQ(occurrences(first, "mkfifo"), 0u);
    EXPECT_EQ(occurrences(first, "\nwait\n"), 1u);
    EXPECT_EQ(occurrences(first, " ] || exit 1\n"), 4u);
    EXPECT_EQ(occurrences(second, "mkfifo"), 1u);
    EXPECT_EQ(occurrences(second, "\nwait $parts\n"), 1u);
    EXPECT_TRUE(second.ends_with("exit $joined\n"));
}

TEST(ChunkList, QuotesEachPathAsTheListReadsIt) {
    ChunkJob job = job_of(passes::disabled, false);
    job.spans.resize(1);
    job.context.job_folder = "/run/it's here";
    EXPECT_EQ(chunk_list(job), "file '/run/it'\\''s here/chunk-01/chunk.avi'\n");
}

TEST(PassScript, ASourceWithoutSoundIsJoinedWithoutAny) {
    const std::string script = script_of(job_of(passes::disabled, false), 1);
    EXPECT_EQ(occurrences(script, "/log\" 2>&1 &\n"), 3u);
    EXPECT_EQ(occurrences(script, "frameno"), 0u);
    EXPECT_NE(script.find("-i \"file:/run/kovrel-job-abc123/chunks.txt\" -c copy -f avi -y \"file:-out.avi\" &\n"),
              std::string::npos);
}

// Frames of a two-pass log: `frames` alike, each `texture` bits at quantiser 2, with `other` bits besides.
std::vector<FirstPassFrame> alike(size_t frames, double texture, double other = 0) {
    return std::vector<FirstPassFrame>(frames, FirstPassFrame{texture, other, 2});
}

TEST(PassLog, ReadsEachWholeFramesBitsAndQuantiser) {
    const std::string log =
        "in:0 out:0 type:1 q:472 itex:249548 ptex:0 mv:0 misc:1801 fcode:1 bcode:1 mc-var:0 var:123808 icount:300 "
        "skipcount:0 hbits:483;\n"
        "in:1 out:1 type:2 q:236 itex:0 ptex:180164 mv:600 misc:3301 fcode:1 bcode:1 mc-var:5539 var:127079 "
        "icount:0 skipcount:0 hbits:55;\r\n"
        "\n"
        "in:2 out:2 type:2 itex:0 ptex:20818 mv:596 misc:3083;\n"      // no quantiser
        "in:3 out:3 type:2 q:0 itex:0 ptex:20818 mv:596 misc:3083;\n"  // none above 0
        "in:4 out:4 type:2 q:236 itex:0 ptex:20818 mv:x misc:3083;\n"  // a number that is none
        "in:5 out:5 type:2 q:354 itex:27123 ptex:54614 mv:1224 misc:3360 fcode:1 bcode:1;\n"
        "in:6 out:6 type:2 q:236 itex:0 ptex:20818 mv:596 mi";  // the encoder still writing it
    EXPECT_EQ(parse_pass_log(log), (std::vector<FirstPassFrame>{
                                       {249548, 1801, 4, true}, {180164, 3901, 2}, {27123 + 54614, 1224 + 3360, 3}}));
    EXPECT_TRUE(parse_pass_log("").empty());
}

// The second pass's bits go where a direct two-pass job would put them: by each frame's bits at quantiser 1 to the
// power qcomp, kept between what the frame costs at qmax and at qmin, the rest to the other chunks.
TEST(ChunkBits, ShareTheJobsBitsAsTheRateControlSharesThemAmongFrames) {
    const std::vector<FirstPassFrame> still = alike(10, 50);   // 100 bits at quantiser 1: weight 10
    const std::vector<FirstPassFrame> busy = alike(10, 5000);  // 10000: weight 100, 100 times the bits
    // A keyframe dear at any quantiser, then frames that cost next to nothing at qmin: they stay there, and so
    // does the keyframe (0.8 times their quantiser, kept to qmin).
    std::vector<FirstPassFrame> keyed_still = alike(9, 1);
    keyed_still.insert(keyed_still.begin(), FirstPassFrame{100000, 0, 2, true});
    // The other way round: at the rate r that spends the bits, each busy frame takes 100 r at quantiser 100 / r,
    // and the keyframe after them 10000 / (0.8 * 100 / r) = 125 r; 2025 r in all.
    std::vector<FirstPassFrame> busy_then_key = alike(10, 5000);
    busy_then_key.back() = FirstPassFrame{5000, 0, 2, true};
    const struct {
        const char* name;
        std::vector<std::vector<FirstPassFrame>> chunks;
        double job_bits;
        RateControl control;
        std::vector<double> bits;
    } rows[] = {
        {"alike chunks alike", {busy, busy, busy}, 30000, {}, {10000, 10000, 10000}},
        {"the busy chunk by the square root", {still, busy}, 4400, {}, {400, 4000}},
        {"the still chunk full at qmin, the rest to the busy one", {still, busy}, 22000, {}, {500, 21500}},
        {"a higher qmin holds the still chunk lower", {still, busy}, 22000, {4, 31, 0.5}, {250, 21750}},
        {"qcomp 1: in proportion to the bits", {still, busy}, 10100, {2, 31, 1}, {100, 10000}},
        {"qcomp 0: the same bits a frame, as far as each can take", {still, busy}, 4400, {2, 31, 0}, {500, 3900}},
        {"more than every frame takes at qmin: in proportion", {still, busy}, 101000, {}, {1000, 100000}},
        {"less than every frame needs at qmax: in proportion", {still, busy}, 101, {}, {1, 100}},
        {"other bits come whole", {alike(10, 0, 30), busy}, 4300, {}, {300, 4000}},
        {"a chunk without frames gets none", {{}, busy}, 3000, {}, {0, 3000}},
        {"a keyframe at the quantiser of the frames after it", {keyed_still, busy}, 104000, {}, {100009, 3991}},
        {"a keyframe follows the frame before it",
         {busy_then_key, busy},
         8000,
         {},
         {(900 + 125) * 8000.0 / 2025, 1000 * 8000.0 / 2025}},
    };
    for (const auto& row : rows) {
        const std::vector<double> bits = chunk_bits(row.chunks, row.job_bits, row.control);
        ASSERT_EQ(bits.size(), row.bits.size()) << row.name;
        for (size_t at = 0; at < bits.size(); ++at) {
            EXPECT_NEAR(bits[at], row.bits[at], 1e-6 * row.job_bits) << row.name << ", chunk " << at + 1;
        }
    }
}

TEST(VbitrateValue, KbitsUpTo16000AndBitsAbove) {
    const struct {
        double bits_per_second;
        int32_t value;
    } rows[] = {
        {612345.4, 612345}, {16000.6, 16001}, {16000.4, 16}, {12600, 13},     {8000, 8},
        {2000, 4},          {0, 4},           {-5, 4},       {3e7, 24000000},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(vbitrate_value(row.bits_per_second), row.value) << row.bits_per_second;
    }
}

TEST(RateControl, TakesTheJobsQuantisersAndQcompWhenSet) {
    EncodeSettings settings;
    const RateControl plain = rate_control(settings);
    EXPECT_EQ(plain.qmin, 2);
    EXPECT_EQ(plain.qmax, 31);
    EXPECT_EQ(plain.qcomp, 0.5);
    settings.vqmin = 3;
    settings.vqmax = 20;
    settings.vqcomp = "0.7";
    const RateControl unset = rate_control(settings);  // not enabled: the encoder's own
    EXPECT_EQ(unset.qmin, 2);
    EXPECT_EQ(unset.qcomp, 0.5);
    settings.vqmin_enabled = settings.vqmax_enabled = settings.vqcomp_enabled = true;
    const RateControl set = rate_control(settings);
    EXPECT_EQ(set.qmin, 3);
    EXPECT_EQ(set.qmax, 20);
    EXPECT_DOUBLE_EQ(set.qcomp, 0.7);
    settings.vqcomp = "1.5";
    EXPECT_EQ(rate_control(settings).qcomp, 0.5);
}

ChunkJob bitrate_job() {
    ChunkJob job = job_of(passes::two, true);  // 3 chunks of 100 frames at 25 fps
    job.settings.vbitrate_enabled = true;
    job.settings.vbitrate = 600;
    return job;
}

TEST(SecondPassVbitrates, EachChunkAtItsShareSoThatTheJobComesOutAtItsBitrate) {
    const ChunkJob job = bitrate_job();
    // Alike chunks: the job's own rate, in bits a second.
    EXPECT_EQ(second_pass_vbitrates(job, {alike(100, 2000), alike(100, 2000), alike(100, 2000)}),
              (std::vector<int32_t>{600000, 600000, 600000}));
    // Weights 1, 2 and 3 (bits 4 and 9 times the first's): the job's 7.2 Mbit as 1.2, 2.4 and 3.6.
    const std::vector<int32_t> shared =
        second_pass_vbitrates(job, {alike(100, 20000), alike(100, 80000), alike(100, 180000)});
    EXPECT_EQ(shared, (std::vector<int32_t>{300000, 600000, 900000}));
    // Chunks of 200 and 100 frames: the longer, as busy a frame, gets twice the bits at the same rate.
    ChunkJob uneven = job;
    uneven.spans = chunk_spans(uneven.source, 2);
    uneven.spans[1].first = 200;  // frames 200 to 299
    uneven.spans[0].frames = 200;
    uneven.spans[1].frames = 100;
    EXPECT_EQ(second_pass_vbitrates(uneven, {alike(200, 2000), alike(100, 2000)}),
              (std::vector<int32_t>{600000, 600000}));
}

TEST(SecondPassVbitrates, NoneWhenTheJobSpendsWhatItSpendsOrALogIsMissing) {
    const std::vector<std::vector<FirstPassFrame>> logs = {alike(100, 2000), alike(100, 2000), alike(100, 2000)};
    ChunkJob fixed = bitrate_job();
    fixed.settings.vqscale_enabled = true;
    ChunkJob unset = bitrate_job();
    unset.settings.vbitrate_enabled = false;
    ChunkJob one_pass = bitrate_job();
    one_pass.settings.autopass = passes::disabled;
    for (const ChunkJob& job : {fixed, unset, one_pass}) {
        EXPECT_TRUE(second_pass_vbitrates(job, logs).empty());
    }
    EXPECT_TRUE(second_pass_vbitrates(bitrate_job(), {alike(100, 2000), alike(100, 2000)}).empty());
    EXPECT_TRUE(second_pass_vbitrates(bitrate_job(), {alike(100, 2000), {}, alike(100, 2000)}).empty());
}

TEST(PassScript, EachChunkOfTheSecondPassAtItsOwnVbitrate) {
    const ChunkJob job = bitrate_job();
    StringSink messages;
    const std::string second = pass_script(job, 2, messages, {300000, 16, 900000}).value_or("");
    EXPECT_EQ(occurrences(second, "vbitrate="), 3u) << messages.text();
    for (const std::string_view chunk : {"chunk-01/chunk.avi", "chunk-02/chunk.avi", "chunk-03/chunk.avi"}) {
        EXPECT_EQ(occurrences(second, chunk), 1u) << chunk;
    }
    const size_t first = second.find("vbitrate=300000");
    const size_t middle = second.find("vbitrate=16:");
    const size_t last = second.find("vbitrate=900000");
    ASSERT_NE(last, std::string::npos) << second;
    EXPECT_LT(first, middle);
    EXPECT_LT(middle, last);
    EXPECT_LT(second.find("chunk-01/chunk.avi"), middle);
    EXPECT_GT(second.find("chunk-03/chunk.avi"), middle);
    // Without them, the job's own for every chunk: what the plan shows before the first pass has run.
    EXPECT_EQ(occurrences(script_of(job, 2), "vbitrate=600:vratetol="), 3u);
    EXPECT_EQ(chunk_pass_log(job, 1), "/run/kovrel-job-abc123/chunk-02/divx2pass.log");
}

// A chunk that cannot be squeezed as far as every frame at qmax: a frame without picture keeps its quantiser, and
// the encoder keeps the frames near it from climbing away from it.
TEST(SqueezedBits, EveryFrameAtQmaxButThoseHeldNearAFrameWithoutPicture) {
    constexpr double at_qmax = 3101 * 2 / 31.0;  // a frame of 3100 bits at quantiser 2, at 31
    constexpr double at_qmin = 3101;
    constexpr double empty = 1;  // the one bit the encoder plans for a frame without picture
    const auto with = [](std::vector<FirstPassFrame> frames, std::vector<std::pair<size_t, FirstPassFrame>> changes) {
        for (const auto& [at, frame] : changes) {
            frames.at(at) = frame;
        }
        return frames;
    };
    const FirstPassFrame none{0, 0, 2};
    const FirstPassFrame key{3100, 0, 2, true};
    const struct {
        const char* name;
        std::vector<FirstPassFrame> frames;
        RateControl control;
        double bits;
    } rows[] = {
        {"busy frames all at qmax", alike(30, 3100), {}, 30 * at_qmax},
        {"other bits come whole", alike(30, 3100, 500), {}, 30 * (at_qmax + 500)},
        // (31 - 2) / 3: ten frames either side climb from it.
        {"ten frames either side of one without picture at qmin",
         with(alike(30, 3100), {{15, none}}),
         {},
         20 * at_qmin + empty + 9 * at_qmax},
        {"a larger vqdiff climbs sooner",
         with(alike(30, 3100), {{15, none}}),
         {2, 31, 0.5, 0.8, 0, 10},
         6 * at_qmin + empty + 23 * at_qmax},
        // The encoder starts a chunk from its last frame's quantiser.
        {"a last frame without picture holds the first frames",
         with(alike(30, 3100), {{29, none}}),
         {},
         20 * at_qmin + empty + 9 * at_qmax},
        {"a keyframe at qmax times vi_qfactor", with(alike(30, 3100), {{0, key}}), {}, 6202 / 24.8 + 29 * at_qmax},
        {"a held keyframe at qmin times vi_qfactor",
         with(alike(30, 3100), {{0, key}, {29, none}}),
         {},
         6202 / 1.6 + 19 * at_qmin + empty + 9 * at_qmax},
    };
    for (const auto& row : rows) {
        EXPECT_NEAR(squeezed_bits(row.frames, row.control), row.bits * 1.05, 1e-6 * row.bits) << row.name;
    }
}

TEST(SqueezedBits, AtLeastWhatTheEncoderTakesForABlackChunk) {
    // A black chunk of 187 frames at 25 fps as its first pass left it: the encoder refused its second pass at
    // vbitrate 9 ("bitrate too low for this video") and took it at 10.
    std::vector<FirstPassFrame> black(187, FirstPassFrame{0, 305, 2});
    black.front() = FirstPassFrame{4810, 1803, 4, true};
    const double rate = squeezed_bits(black, RateControl{}) / (187 / 25.0);
    EXPECT_GT(rate, 9000);
    EXPECT_LE(rate, 10000);
}

TEST(SecondPassVbitrates, NoChunkUnderWhatItCanBeSqueezedToNorHeldAboveTheJobsBitrate) {
    // Every other frame without picture: the chunk cannot be squeezed below all its frames at qmin.
    const auto alternate = [](double texture) {
        std::vector<FirstPassFrame> frames = alike(100, texture);
        for (size_t at = 0; at < frames.size(); at += 2) {
            frames[at].texture_bits = 0;
        }
        return frames;
    };
    const std::vector<FirstPassFrame> busy = alike(100, 40000);
    const struct {
        const char* name;
        std::vector<std::vector<FirstPassFrame>> logs;
        std::vector<int32_t> vbitrates;
    } rows[] = {
        // The black chunk's share, 7625 bits a second, would round down to 8 kbit/s; its floor is 8032.5.
        {"a black chunk", {alike(100, 0, 305), busy, busy}, {9, 895984, 895984}},
        // The model would give the first chunk 1.44 Mbit; its frames at qmin cost 2000100, 2100105 with the margin.
        {"a chunk held at its frames at qmin", {alternate(40000), busy, busy}, {525027, 637487, 637487}},
        {"never held above the job's bitrate", {alternate(60000), busy, busy}, {600000, 600000, 600000}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(second_pass_vbitrates(bitrate_job(), row.logs), row.vbitrates) << row.name;
    }
}

TEST(ChunkVratetol, EachChunkItsShareOfTheJobsTolerance) {
    ChunkJob job = bitrate_job();
    EXPECT_EQ(chunk_vratetol(job, 0), 2667);  // a third of the encoder's own 8000
    job.settings.vratetol_enabled = true;
    job.settings.vratetol = 300;
    job.spans = chunk_spans(job.source, 2);
    job.spans[0].frames = 200;
    job.spans[1].first = 200;
    job.spans[1].frames = 100;
    EXPECT_EQ(chunk_vratetol(job, 0), 200);
    EXPECT_EQ(chunk_vratetol(job, 1), 100);
}

TEST(PassScript, TheSecondPassOfAJobThatSharesItsBitsSaysSoAndSteersEachChunkByItsShare) {
    const std::string note =
        "# each chunk's vbitrate: its share of the job's bits, set from pass 1 as this pass starts\n";
    const ChunkJob job = bitrate_job();
    const std::string second = script_of(job, 2);
    EXPECT_EQ(occurrences(second, note), 1u);
    EXPECT_EQ(occurrences(second, ":vratetol=2667"), 3u) << second;
    const std::string first = script_of(job, 1);
    EXPECT_EQ(occurrences(first, note), 0u);
    EXPECT_EQ(occurrences(first, "vratetol="), 0u);
    ChunkJob fixed = job;
    fixed.settings.vqscale_enabled = true;
    EXPECT_EQ(occurrences(script_of(fixed, 2), note), 0u);
    EXPECT_EQ(occurrences(script_of(fixed, 2), "vratetol="), 0u);
}

// An AVI chunk: its id, its length, its body and the pad that makes the length even.
std::string avi_chunk(std::string_view id, const std::string& body) {
    std::string chunk(id);
    for (int shift = 0; shift < 32; shift += 8) {
        chunk += static_cast<char>((body.size() >> shift) & 0xff);
    }
    return chunk + body + (body.size() % 2 == 1 ? std::string(1, '\0') : std::string());
}
std::string avi_list(std::string_view id, std::string_view form, const std::string& body) {
    return avi_chunk(id, std::string(form) + body);
}
// The header list of streams of `types` ("vids", "auds").
std::string avi_headers(const std::vector<std::string>& types) {
    std::string streams;
    for (const std::string& type : types) {
        streams += avi_list("LIST", "strl",
                            avi_chunk("strh", type + std::string(52, '\0')) + avi_chunk("strf", std::string(40, '\0')));
    }
    return avi_list("LIST", "hdrl", avi_chunk("avih", std::string(56, '\0')) + streams);
}
std::string frame(std::string_view id, size_t bytes = 10) {
    return avi_chunk(id, std::string(bytes, 'x'));
}

std::optional<long> frames_of(const std::string& file) {
    return avi_video_frames(file.size(), [&file](uint64_t offset, char* into, size_t size) {
        if (offset > file.size() || size > file.size() - offset) {
            return false;
        }
        file.copy(into, size, offset);
        return true;
    });
}

// A joined file's frames are counted off its chunks' headers as ffprobe counts its packets: every picture of the
// first video stream in every "movi" list, an empty chunk none (ffprobe reads no packet there).
TEST(AviVideoFrames, EveryPictureOfTheFirstVideoStreamInEveryMovieList) {
    const std::string headers = avi_headers({"vids", "auds"});
    const std::string index = avi_chunk("idx1", std::string(16, '\0'));
    const auto avi = [&](const std::string& movi, const std::string& after = {}) {
        return avi_list("RIFF", "AVI ", headers + avi_chunk("JUNK", "ab") + avi_list("LIST", "movi", movi) + index) +
               after;
    };
    const struct {
        const char* name;
        std::string file;
        std::optional<long> frames;
    } rows[] = {
        {"pictures and sound", avi(frame("00dc") + frame("01wb") + frame("00dc") + frame("00db", 7)), 3},
        {"an empty chunk is a dropped frame's place", avi(frame("00dc") + frame("00dc", 0) + frame("00dc")), 2},
        {"odd lengths padded", avi(frame("00dc", 3) + frame("01wb", 1) + frame("00dc", 5)), 2},
        {"grouped in rec lists",
         avi(avi_list("LIST", "rec ", frame("00dc") + frame("01wb")) + avi_list("LIST", "rec ", frame("00dc"))), 2},
        {"an index or a palette change is no picture", avi(frame("ix00") + frame("00pc") + frame("00dc")), 1},
        {"OpenDML: the frames of each AVIX too",
         avi(frame("00dc") + frame("00dc"),
             avi_list("RIFF", "AVIX", avi_list("LIST", "movi", frame("ix00") + frame("00dc") + frame("01wb"))) +
                 avi_list("RIFF", "AVIX", avi_list("LIST", "movi", frame("00dc") + frame("00dc")))),
         5},
        {"the first video stream, after the sound",
         avi_list("RIFF", "AVI ",
                  avi_headers({"auds", "vids", "vids"}) +
                      avi_list("LIST", "movi", frame("00wb") + frame("01dc") + frame("02dc") + frame("01dc"))),
         2},
        {"no frames", avi({}), 0},
        // Not laid out as an AVI file: ffprobe is to count it.
        {"empty", {}, std::nullopt},
        {"no RIFF", "RIFX" + avi(frame("00dc")).substr(4), std::nullopt},
        {"a second RIFF that is no AVIX", avi(frame("00dc"), avi_list("RIFF", "AVI ", {})), std::nullopt},
        {"cut short", avi(frame("00dc") + frame("00dc")).substr(0, avi(frame("00dc") + frame("00dc")).size() - 30),
         std::nullopt},
        {"a chunk past the end of its list",
         avi_list("RIFF", "AVI ", headers + avi_list("LIST", "movi", frame("00dc")).substr(0, 20) + frame("00dc")),
         std::nullopt},
        {"no video stream", avi_list("RIFF", "AVI ", avi_headers({"auds"}) + avi_list("LIST", "movi", frame("00dc"))),
         std::nullopt},
        {"the frames before the headers", avi_list("RIFF", "AVI ", avi_list("LIST", "movi", frame("00dc")) + headers),
         std::nullopt},
        {"no movie list", avi_list("RIFF", "AVI ", headers + index), std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(frames_of(row.file), row.frames) << row.name;
    }
}

}  // namespace
}  // namespace kovrel::core
