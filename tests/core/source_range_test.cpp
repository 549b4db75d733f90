/*
 * Checks the path from a range written by the user to the commands that decode it. Start and end
 * texts become seconds, then a first frame and a frame count, and these become seek and trim times
 * in an ffmpeg command or a readable refusal. Frame n shows at start_s + n * rate_den / rate_num,
 * while the user's times count from the source's start, so start_s enters only when commands are
 * built. Deinterlacing and subtitles join the same filter chain or go to the encoder as options.
 * Messages and commands are mostly compared whole, so a change of wording or option order fails
 * here.
 */
#include "core/source_range.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace kovrel::core {
namespace {

// A source of `frames` frames at `num`/`den` frames a second whose first frame shows at `start_s`, with a
// keyframe every 0.6 s.
SourceFrames source_of(long frames, long num = 25, long den = 1, double start_s = 0.54) {
    SourceFrames source;
    source.frames = frames;
    source.rate_num = num;
    source.rate_den = den;
    source.start_s = start_s;
    source.longest_gop_s = 0.6;
    source.has_audio = true;
    return source;
}

// A refusal fails the check, prints its text and gives an empty range, so the caller goes on to
// its own comparison instead of throwing. The std::get in the message is safe to write because
// gtest evaluates streamed values only when the check fails.
FrameRange range_of(std::string_view start, std::string_view end, const SourceFrames& source) {
    const auto range = frame_range(start, end, source);
    EXPECT_TRUE(std::holds_alternative<FrameRange>(range)) << std::get<std::string>(range);
    return std::holds_alternative<FrameRange>(range) ? std::get<FrameRange>(range) : FrameRange{};
}

// The reverse of range_of: a range where a refusal was expected fails the check and gives an empty
// string.
std::string refusal_of(std::string_view start, std::string_view end, const SourceFrames& source) {
    const auto range = frame_range(start, end, source);
    EXPECT_TRUE(std::holds_alternative<std::string>(range)) << start << " to " << end;
    return std::holds_alternative<std::string>(range) ? std::get<std::string>(range) : std::string();
}

// The number that follows `key` in `text`; NaN when there is none.
double number_after(const std::string& text, const std::string& key) {
    // Only the first occurrence of the key counts. strtod stops at the first character that is no
    // part of a number, so "10.52:end=30.52" reads as 10.52.
    const size_t at = text.find(key);
    return at == std::string::npos ? std::nan("") : std::strtod(text.c_str() + at + key.size(), nullptr);
}

// The leading field may exceed 59, so 90:00 is 5400 s, and 1:02:03.040 is 3600 + 120 + 3.04 =
// 3723.04 s. 100:00:00 is the longest time accepted.
TEST(SourceRange, ReadsSecondsMinutesAndHours) {
    const struct {
        std::string_view text;
        double seconds;
    } rows[] = {
        {"90.5", 90.5},  {"0", 0},        {"1:02", 62},          {"1:02:03.040", 3723.04},
        {"90:00", 5400}, {"0:00.5", 0.5}, {"100:00:00", 360000}, {"007", 7},
    };
    for (const auto& row : rows) {
        const auto parsed = parse_time(row.text, "range_start");
        // ASSERT rather than EXPECT: on a refusal the std::get<double> below would throw.
        ASSERT_TRUE(std::holds_alternative<double>(parsed)) << row.text << ": " << std::get<std::string>(parsed);
        EXPECT_DOUBLE_EQ(std::get<double>(parsed), row.seconds) << row.text;
    }
}

// Fields after the first need two digits and a value below 60, so 1:60:00 is refused although
// 90:00 is accepted. A decimal point belongs to the last field only and needs digits on both
// sides.
TEST(SourceRange, RefusesWhatIsNotATimeNamingTheSetting) {
    EXPECT_EQ(std::get<std::string>(parse_time("1:75", "range_start")),
              "range_start: \"1:75\" is not a time: write seconds (90.5) or h:mm:ss (1:02:03.5)");
    // A one-digit second after a minute could be 1:05 or 1:50: refused, not guessed at.
    for (const std::string_view text : {"", "1:5", "1:60", "1:60:00", "1:02:03:04", "1.5:00", "1::02", ":30", "5.",
                                        ".5", "1:02.5.5", "abc", "1:0x"}) {
        const auto parsed = parse_time(text, "range_end");
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << text;
        EXPECT_TRUE(std::get<std::string>(parsed).starts_with("range_end: \"" + std::string(text) + "\" is not"))
            << std::get<std::string>(parsed);
    }
    // This time is well formed and only one second over the limit, so it gets a message of its own
    // instead of the one about the format.
    EXPECT_EQ(std::get<std::string>(parse_time("100:00:01", "range_end")),
              "range_end: 100:00:01.000 is longer than any source: write a time up to 100:00:00.000");
}

// Rounding to milliseconds has to come before the split into fields: 59.9996 rounds to 60.000 and
// carries into the minute, where splitting first would give 0:60.000. Negative times are written
// as zero.
TEST(SourceRange, WritesTimesToTheMillisecond) {
    const struct {
        double seconds;
        std::string_view text;
    } rows[] = {{0, "0:00.000"},          {10, "0:10.000"},      {62.5, "1:02.500"},
                {3723.04, "1:02:03.040"}, {59.9996, "1:00.000"}, {-1, "0:00.000"}};
    for (const auto& row : rows) {
        EXPECT_EQ(time_text(row.seconds), row.text) << row.seconds;
    }
}

// A FrameRange is a first frame and a count. Both bounds round up to a frame number and the end is
// exclusive: at 25 fps, 10.01 s is 250.25, so frame 251, and 11.03 s is 275.75, so 276, which
// leaves 25 frames. A plus sign makes the end a length after the start. The 0.54 s at which the
// first frame shows does not shift the result.
TEST(SourceRange, TakesTheFramesThatStartWithinTheRange) {
    const SourceFrames thirty_s = source_of(750);
    const SourceFrames ntsc = source_of(3000, 30000, 1001, 0);
    const struct {
        std::string_view start, end;
        const SourceFrames& source;
        FrameRange range;
    } rows[] = {
        {"10", "30", thirty_s, {250, 500}},
        {"", "", thirty_s, {0, 750}},
        {"10", "+5", thirty_s, {250, 125}},
        {"10", "", thirty_s, {250, 500}},
        {"", "0:01", thirty_s, {0, 25}},
        {"", "+1", thirty_s, {0, 25}},
        // A start between two frames' places takes the next; an end between them keeps the frame before it.
        {"10.01", "11.03", thirty_s, {251, 25}},
        // An end past the source's is its end.
        {"10", "1:00", thirty_s, {250, 500}},
        {"29.96", "", thirty_s, {749, 1}},
        // 60 s at 29.97 fps is 1798.2 frames in.
        {"1:00", "+1", ntsc, {1799, 30}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(range_of(row.start, row.end, row.source), row.range) << row.start << " to " << row.end;
    }
}

TEST(SourceRange, RefusesARangeThatHoldsNoFrameNamingTheSetting) {
    const SourceFrames ninety_s = source_of(2250);
    EXPECT_EQ(refusal_of("2:00", "", ninety_s),
              "range_start: the range starts at 2:00.000 but the source ends at 1:30.000: set a start before its end");
    // A start equal to the source's end is refused too: 90 s is frame 2250, and the last frame is
    // 2249.
    EXPECT_EQ(refusal_of("1:30", "", ninety_s),
              "range_start: the range starts at 1:30.000 but the source ends at 1:30.000: set a start before its end");
    EXPECT_EQ(refusal_of("20", "10", ninety_s),
              "range_end: the range ends at 0:10.000, not after its start at 0:20.000: set a later end, or a length "
              "after the start (+30)");
    // Both bounds round up to the same frame, 250.025 and 250.75 to 251, so the range is empty
    // although its end is after its start.
    EXPECT_EQ(refusal_of("10.001", "10.03", ninety_s),
              "range_end: the range from 0:10.001 to 0:10.030 holds no frame of the source (one every 0.040 s): "
              "make it longer");
    const struct {
        std::string_view start, end, begins;
    } rows[] = {
        {"10", "10", "range_end: the range ends at 0:10.000, not after"},
        {"10", "+0", "range_end: the range ends at 0:10.000, not after"},
        {"1:75", "", "range_start: \"1:75\" is not a time"},
        {"", "x", "range_end: \"x\" is not a time"},
        {"", "++5", "range_end: \"++5\" is not a time"},
        {"", "+1:5", "range_end: \"+1:5\" is not a time"},
        {"89.99", "", "range_end: the range from 1:29.990 to 1:30.000 holds no frame"},
    };
    // The last row starts before the source's end but after its last frame: 89.99 s is 2249.75,
    // which rounds up to 2250. The refusal therefore speaks of a range without a frame, not of a
    // start past the end.
    for (const auto& row : rows) {
        EXPECT_TRUE(refusal_of(row.start, row.end, ninety_s).starts_with(row.begins))
            << refusal_of(row.start, row.end, ninety_s);
    }
}

// The end time is that of the frame after the last, while the last frame number is inclusive: 250
// + 500 = 750 gives 30 s and frame 749. In the second case, 1829 * 1001 / 30000 is 61.028 s.
TEST(SourceRange, SaysTheRangeWrittenByItsFramesTimes) {
    EXPECT_EQ(range_text({250, 500}, source_of(750)), "0:10.000 to 0:30.000, frames 250 to 749");
    EXPECT_EQ(range_text({1799, 30}, source_of(3000, 30000, 1001, 0)), "1:00.027 to 1:01.028, frames 1799 to 1828");
}

// The delay is the first known frame time less start_s, in frames, less the frames before it that
// had no time. In the N/A row, 0.08 s is two frames of 0.04 s, and one frame came earlier, so the
// delay is 1. The result is held between 0 and 2: 9 s would be 225 frames and gives 2, and a time
// before start_s gives 0.
TEST(SourceRange, ReadsTheFieldOrderAndTheDecodersDelayFromFfprobe) {
    const struct {
        std::string_view answer;
        double start_s;
        PictureFacts facts;
    } rows[] = {
        // An MPEG-2 file encoded interlaced, top field first; its first frame comes out at its place.
        {"best_effort_timestamp_time=0.540000\nbest_effort_timestamp_time=0.580000\nfield_order=tt\n", 0.54, {"tt", 0}},
        // An AVI file with B-frames: its first frame comes out one frame after its place.
        {"best_effort_timestamp_time=0.040000\nbest_effort_timestamp_time=0.080000\nfield_order=unknown\n",
         0,
         {"unknown", 1}},
        // The first frames without a time: the first with one counts from its own place.
        {"best_effort_timestamp_time=N/A\nbest_effort_timestamp_time=0.080000\nfield_order=progressive\r\n",
         0,
         {"progressive", 1}},
        {"field_order=progressive\n", 0, {"progressive", 0}},
        {"", 0, {"", 0}},
        // A first frame far from the source's start is no decoder's delay.
        {"best_effort_timestamp_time=9.000000\n", 0, {"", 2}},
        {"best_effort_timestamp_time=0.000000\n", 5, {"", 0}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(parse_picture_facts(row.answer, source_of(750, 25, 1, row.start_s)), row.facts) << row.answer;
    }
}

// Field orders match exactly, so other case or a trailing space does not count as interlaced. An
// unknown or empty order leaves the picture as it is unless the mode is on.
TEST(SourceRange, DeinterlacesWhenAskedOrWhenTheSourceIsInterlaced) {
    for (const std::string_view order : {"tt", "bb", "tb", "bt"}) {
        EXPECT_TRUE(is_interlaced(order)) << order;
    }
    for (const std::string_view order : {"progressive", "unknown", "", "TT", "tt "}) {
        EXPECT_FALSE(is_interlaced(order)) << order;
    }
    EncodeSettings settings;
    const struct {
        int32_t mode;
        std::string_view order;
        bool deinterlaced;
    } rows[] = {{deinterlace::off, "tt", false},
                {deinterlace::on, "progressive", true},
                {deinterlace::when_interlaced, "bb", true},
                {deinterlace::when_interlaced, "progressive", false},
                {deinterlace::when_interlaced, "", false}};
    for (const auto& row : rows) {
        settings.deinterlace = row.mode;
        EXPECT_EQ(deinterlaces(settings, row.order), row.deinterlaced) << row.mode << " " << row.order;
    }
    // yadif comes first because scaling would blend the lines of the two fields, after which they
    // can't be told apart. Mode 0 gives one frame for each frame, so frame numbers stay valid.
    EXPECT_EQ(deinterlaced_chain(""), "yadif=0");
    EXPECT_EQ(deinterlaced_chain("crop=320:200:0:20,scale=160:100"), "yadif=0,crop=320:200:0:20,scale=160:100");
}

// The codec list is read line by line: a trailing comma or carriage return is dropped and empty
// lines are skipped, so that positions in the list match track numbers.
TEST(SourceRange, ChecksTheSubtitlesAgainstTheSourcesTracks) {
    // ffprobe's answer for a Matroska file with a text, a DVD and a text track.
    const std::vector<std::string> tracks = parse_subtitle_codecs("subrip\ndvd_subtitle\r\nsubrip,\n\n");
    ASSERT_EQ(tracks, (std::vector<std::string>{"subrip", "dvd_subtitle", "subrip"}));
    // Tracks count from 1 and 0 means none. The file's ending is compared without regard to case
    // and needs its dot, so "srt" alone is refused. The advice in the refusal follows the number
    // of tracks: a range, a single number, or only 0.
    const struct {
        std::string file;
        int32_t track;
        std::vector<std::string> codecs;
        std::optional<std::string> refusal;
    } rows[] = {
        {"", 0, {}, std::nullopt},
        {"film.srt", 0, {}, std::nullopt},
        {"Film.ASS", 0, {}, std::nullopt},
        {"", 3, tracks, std::nullopt},
        {"film.srt", 1, tracks,
         "subtitle_file: both a subtitle file and subtitle track 1 are set, and one picture takes one: clear "
         "subtitle_file or set subtitle_track to 0"},
        {"film.txt",
         0,
         {},
         "subtitle_file: \"film.txt\" is not a subtitle file Kovrel burns: pick a .srt, .ssa or .ass file"},
        {"srt", 0, {}, "subtitle_file: \"srt\" is not a subtitle file Kovrel burns: pick a .srt, .ssa or .ass file"},
        {"", 4, tracks,
         "subtitle_track: the source has 3 subtitle tracks, not a track 4: set it to 1 to 3, or 0 for none"},
        {"",
         2,
         {"subrip"},
         "subtitle_track: the source has 1 subtitle track, not a track 2: set it to 1, or 0 for none"},
        {"", 1, {}, "subtitle_track: the source has no subtitle track, not a track 1: set it to 0"},
    };
    EncodeSettings settings;
    for (const auto& row : rows) {
        settings.subtitle_file = row.file;
        settings.subtitle_track = row.track;
        EXPECT_EQ(subtitle_refusal(settings, row.codecs), row.refusal) << row.file << " " << row.track;
    }
}

// The options end in a space when there are any, so they can stand directly before others. Text
// subtitles get -ass and picture subtitles do not.
TEST(SourceRange, GivesTheEncoderItsSubtitleOptions) {
    EncodeSettings settings;
    const std::vector<std::string> tracks{"subrip", "dvd_subtitle", "mov_text"};
    // Sets both fields on each call, since settings is shared and a file left from an earlier call
    // would otherwise conflict with a track.
    const auto burn_of = [&](const std::string& file, int32_t track) {
        settings.subtitle_file = file;
        settings.subtitle_track = track;
        return subtitle_burn(settings, tracks);
    };
    // Without a pipe start, the encoder picks the track by itself. With one, a track yields no
    // options even at time 0, as its subtitles are burned in the decode. A file is still the
    // encoder's to burn, moved back by the range's start. The ./ before -odd.ass keeps the name
    // from being read as an option.
    const struct {
        SubtitleBurn burn;
        std::optional<double> pipe_start_s;
        std::string_view options;
    } rows[] = {
        {burn_of("", 0), std::nullopt, ""},
        {burn_of("my film.srt", 0), std::nullopt, "-sub \"my film.srt\" -ass "},
        {burn_of("-odd.ass", 0), std::nullopt, "-sub \"./-odd.ass\" -ass "},
        // From the pipe, the range's first frame is the encoder's time 0.
        {burn_of("s.srt", 0), 10.0, "-sub \"s.srt\" -ass -subdelay -10.000000 "},
        {burn_of("s.srt", 0), 0.0, "-sub \"s.srt\" -ass "},
        // The encoder numbers the subtitle streams from 0.
        {burn_of("", 1), std::nullopt, "-sid 0 -ass "},
        {burn_of("", 3), std::nullopt, "-sid 2 -ass "},
        {burn_of("", 2), std::nullopt, "-sid 1 "},
        {burn_of("", 1), 10.0, ""},
        {burn_of("", 2), 0.0, ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(encoder_subtitle_options(row.burn, row.pipe_start_s), row.options) << row.burn.file;
    }
    EXPECT_EQ(burn_of("", 2).kind, SubtitleBurn::Kind::image_track);
    EXPECT_EQ(burn_of("", 3).kind, SubtitleBurn::Kind::text_track);
}

// The file: prefix makes ffmpeg take the name as a local path, even one that looks like a URL.
// -copyts keeps the source's own times.
TEST(SourceRange, DecodesTheWholeSourceWithoutSeekOrTrim) {
    PictureDecode decode;
    decode.source = "http://x.mkv";
    decode.frames = source_of(750);
    EXPECT_EQ(picture_decode_command(decode),
              "\"ffmpeg\" -nostdin -v error -copyts -i \"file:http://x.mkv\" -map 0:v:0 -fps_mode passthrough "
              "-pix_fmt yuv420p -f yuv4mpegpipe -");
    // With a filter, the picture has to be mapped by the graph's output label [v]; mapping 0:v:0
    // would pass the unfiltered stream.
    decode.deinterlace = true;
    EXPECT_EQ(picture_decode_command(decode),
              "\"ffmpeg\" -nostdin -v error -copyts -i \"file:http://x.mkv\" -filter_complex '[0:v:0]yadif=0[v]' "
              "-map '[v]' -fps_mode passthrough -pix_fmt yuv420p -f yuv4mpegpipe -");
}

// Each trim bound lies half a frame before a frame's time, so rounding can't move a frame across
// it: 0.54 + 10 - 0.02 = 10.52 and 0.54 + 30 - 0.02 = 30.52. The seek to 8.9 s leaves 1.1 s before
// the range, more than the 0.6 s between keyframes, and omits start_s because ffmpeg adds the
// file's start time itself. Trimming after yadif lets it see the neighbours of the range's first
// and last frames.
TEST(SourceRange, DecodesARangeFromAKeyframeBeforeItTrimmedByItsFramesTimes) {
    PictureDecode decode;
    decode.source = "in.mpg";
    decode.frames = source_of(1000);
    decode.range = FrameRange{250, 500};
    decode.deinterlace = true;
    EXPECT_EQ(picture_decode_command(decode),
              "\"ffmpeg\" -nostdin -v error -copyts -ss 8.900000 -i \"file:in.mpg\" -filter_complex "
              "'[0:v:0]yadif=0,trim=start=10.520000:end=30.520000[v]' -map '[v]' -fps_mode passthrough "
              "-pix_fmt yuv420p -f yuv4mpegpipe -");
    // -seek_timestamp 1 makes -ss an absolute time, so here start_s is included: 0.54 + 10 =
    // 10.54. The length is 500 frames of 0.04 s.
    EXPECT_EQ(range_sound_input(decode.source, decode.frames, *decode.range),
              "-seek_timestamp 1 -ss 10.540000 -t 20.000000 -i \"file:in.mpg\"");
}

// For every frame of the source, its time as the decoder gives it is kept by the command's trim exactly when the
// frame is in the range.
TEST(SourceRange, TrimsEveryFrameOfTheRangeAndNoOther) {
    // The rows cover ranges at the source's start, at its end and inside it, with decoder delays
    // from 0 to 2 frames. The range {1, 2998} leaves out just one frame on each side.
    const struct {
        SourceFrames source;
        FrameRange range;
        long delay;
    } rows[] = {
        {source_of(1000), {250, 500}, 0},
        {source_of(1000), {0, 10}, 0},
        {source_of(1000), {990, 10}, 0},
        {source_of(1000), {1, 1}, 1},
        {source_of(3000, 30000, 1001, 0), {1799, 30}, 0},
        {source_of(3000, 30000, 1001, 1.4), {1, 2998}, 2},
        {source_of(500, 25, 1, 0), {100, 150}, 1},
    };
    for (const auto& row : rows) {
        PictureDecode decode;
        decode.source = "in.avi";
        decode.frames = row.source;
        decode.range = row.range;
        decode.picture.decoder_delay_frames = row.delay;
        const std::string command = picture_decode_command(decode);
        // A range from frame 0 has no trim start and one that reaches the last frame has no trim
        // end, so that side is left open with a huge value. If a bound is missing where one is
        // expected, number_after gives NaN, every comparison with it is false and the count below
        // fails.
        const double start = row.range.first > 0 ? number_after(command, "trim=start=") : -1e9;
        const double end = row.range.first + row.range.frames < row.source.frames
                               ? number_after(command, row.range.first > 0 ? ":end=" : "trim=end=")
                               : 1e9;
        const double seek = command.find(" -ss ") == std::string::npos ? 0 : number_after(command, " -ss ");
        const double frame_s = frame_seconds(row.source);
        long kept = 0;
        for (long n = 0; n < row.source.frames; ++n) {
            // The delay shifts all decoded times, and the trim has to shift with them. In the last
            // row, frame 100 comes out at 101 * 0.04 = 4.04 s and must be kept, while frame 99 at
            // 4.00 s must go.
            const double decoded_s = row.source.start_s + static_cast<double>(n + row.delay) * frame_s;
            const bool in_range = n >= row.range.first && n < row.range.first + row.range.frames;
            EXPECT_EQ(decoded_s >= start && decoded_s < end, in_range) << command << " frame " << n;
            kept += decoded_s >= start && decoded_s < end ? 1 : 0;
        }
        EXPECT_EQ(kept, row.range.frames) << command;
        // Decoding starts at the source's start or at least a stretch between keyframes before the range's first
        // frame.
        EXPECT_TRUE(seek == 0 || seek + row.source.longest_gop_s <= static_cast<double>(row.range.first) * frame_s)
            << command;
    }
}

// The path in the subtitles filter is unescaped three times: by the shell, by the filter graph and
// by the filter's options. The quote in it's therefore becomes \\\' for the last two, with '\''
// standing for its quote in the shell. Brackets, commas and semicolons matter only to the graph
// and take one backslash. Trimming before the subtitles filter is possible because trim leaves
// frame times unchanged. Track 2 is si=1, since ffmpeg counts from 0.
TEST(SourceRange, BurnsATracksSubtitlesInTheDecode) {
    PictureDecode decode;
    // Every character the filter graph or a filter's options read as its own: the path reaches ffmpeg as written.
    decode.source = "/films/it's: a [cut], part; one\\.mkv";
    decode.frames = source_of(1000, 25, 1, 0);
    decode.range = FrameRange{250, 500};
    decode.subtitles = {SubtitleBurn::Kind::text_track, "", 2};
    EXPECT_EQ(picture_decode_command(decode),
              "\"ffmpeg\" -nostdin -v error -copyts -ss 8.900000 -i \"file:/films/it's: a [cut], part; one\\\\.mkv\" "
              "-filter_complex '[0:v:0]trim=start=9.980000:end=29.980000,subtitles=filename=file\\\\:/films/"
              "it\\\\\\'\\''s\\\\: a \\[cut\\]\\, part\\; one\\\\\\\\.mkv:si=1[v]' -map '[v]' -fps_mode passthrough "
              "-pix_fmt yuv420p -f yuv4mpegpipe -");
    // A picture track comes from a second opening of the source, scaled to the picture and laid straight over it.
    decode.source = "in.mkv";
    // Frames and range carry over from above. scale2ref resizes its first input to its second, so
    // the subtitles come first there, while overlay wants the picture first. eof_action=pass keeps
    // the picture going once the subtitles run out. The seek stands before the first input only,
    // so the second is read from its beginning.
    decode.subtitles = {SubtitleBurn::Kind::image_track, "", 1};
    decode.deinterlace = true;
    EXPECT_EQ(picture_decode_command(decode),
              "\"ffmpeg\" -nostdin -v error -copyts -ss 8.900000 -i \"file:in.mkv\" -i \"file:in.mkv\" "
              "-filter_complex '[1:s:0][0:v:0]scale2ref[s][b];[b][s]overlay=eof_action=pass,yadif=0,"
              "trim=start=9.980000:end=29.980000[v]' -map '[v]' -fps_mode passthrough -pix_fmt yuv420p "
              "-f yuv4mpegpipe -");
}

}  // namespace
}  // namespace kovrel::core
