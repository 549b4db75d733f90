/*
 * Checks what is concluded from ffprobe's answers once a file is written. Its key=value lines are
 * parsed into counts or streams, which are then compared with the source or with what the job
 * asked for. The comparison ends either in a note, where an empty text means nothing to say, or in
 * a failure, where no value means the file passes. A length of 0 stands for one that is not known.
 */
#include "core/frame_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "tests/support/rows.h"

namespace kovrel::core {
namespace {

using test_support::PrintTo;

TEST(StreamCount, IsReadFromFfprobesAnswer) {
    const std::optional<StreamCount> count =
        parse_stream_count("r_frame_rate=30000/1001\nnb_read_packets=1798\nduration=60.026667\n");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->frames, 1798);
    // The rate arrives as a fraction: 30000/1001 is about 29.97 frames a second.
    EXPECT_NEAR(count->frame_rate, 29.97, 0.01);
    EXPECT_NEAR(count->seconds, 60.03, 0.01);
    // No video stream: no count. Counts that are no whole number of frames, or beyond any film, are no answer.
    for (const char* answer : {"duration=3.0\n", "", "nb_read_packets=N/A\n", "nb_read_packets=-3\n",
                               "nb_read_packets=1e300\n", "nb_read_packets=12.5\n", "nb_read_packets=\n"}) {
        EXPECT_FALSE(parse_stream_count(answer)) << answer;
    }
    // A duration ffprobe does not know is no length.
    EXPECT_EQ(parse_stream_count("nb_read_packets=10\nduration=N/A\n")->seconds, 0);
}

// The counts read as frames, frames a second and seconds, so {500, 25, 20} is 500 frames at 25 a
// second, lasting 20 seconds.
struct NoteCase {
    const char* name;
    StreamCount source;
    StreamCount output;
    std::string note;
};

class FramesNote : public testing::TestWithParam<NoteCase> {};

TEST_P(FramesNote, SaysWhatTheEncoderDidToTheFrames) {
    EXPECT_EQ(frames_note(GetParam().source, GetParam().output), GetParam().note);
}

// At the same rate, frames are counted: 547 - 500 = 47 repeated. At another rate the counts cannot
// be compared, so 1500 frames at 25 and 1798 at 29.97 both last 60 seconds and need no note, while
// 1978 frames last 66 seconds, shown as 1:06.
INSTANTIATE_TEST_SUITE_P(
    Cases, FramesNote,
    testing::Values(
        NoteCase{"Exact", {500, 25, 20}, {500, 25, 20}, ""},
        // mencoder may lose the very last frame of a stream.
        NoteCase{"OneShort", {500, 25, 20}, {499, 25, 19.96}, ""},
        NoteCase{"Repeated",
                 {500, 25, 20},
                 {547, 25, 21.88},
                 "547 frames from a source of 500: the encoder repeated 47 to keep the sound in step"},
        // Fewer is a failure, not a note.
        NoteCase{"Dropped", {3000, 25, 120}, {2996, 25, 119.84}, ""},
        // Another frame rate asked for: the lengths are compared.
        NoteCase{"OtherRateSameLength", {1500, 25, 60}, {1798, 29.97, 60.0}, ""},
        NoteCase{"OtherRateLonger", {1500, 25, 60}, {1978, 29.97, 66.0}, "plays 1:06 from a source of 1:00"},
        NoteCase{"HoursLong", {90000, 25, 3600}, {100000, 30, 3720}, "plays 1:02:00 from a source of 1:00:00"},
        NoteCase{"NothingCounted", {0, 25, 0}, {500, 25, 20}, ""}),
    test_support::ParamName{});

TEST(DroppedFrames, FailAWholeJob) {
    EXPECT_EQ(dropped_frames_failure({3000, 25, 120}, {2996, 25, 119.84}),
              "the encoder wrote 2996 of the source's 3000 frames");
    EXPECT_EQ(dropped_frames_failure({300, 25, 12}, {1, 25, 0.04}), "the encoder wrote 1 of the source's 300 frames");
    // The very last frame may go; repeated frames are a note; another rate is compared by length.
    EXPECT_FALSE(dropped_frames_failure({500, 25, 20}, {499, 25, 19.96}));
    EXPECT_FALSE(dropped_frames_failure({500, 25, 20}, {547, 25, 21.88}));
    // 1200 frames are 300 fewer, but at 20 a second they still fill the source's 60 seconds, so
    // nothing was lost.
    EXPECT_FALSE(dropped_frames_failure({1500, 25, 60}, {1200, 20, 60}));
}

// Stricter than dropped_frames_failure: joining parts has to give the exact count, so even the one
// missing last frame that a whole job may lose is a failure, and so is one frame too many.
TEST(SplitFrames, AJoinedFileOfOtherFramesFails) {
    EXPECT_FALSE(split_frames_failure(7500, {7500, 25, 300}));
    EXPECT_EQ(split_frames_failure(7500, {7501, 25, 300}), "the joined file holds 7501 frames, not the source's 7500");
    EXPECT_EQ(split_frames_failure(500, {499, 25, 20}), "the joined file holds 499 frames, not the source's 500");
}

// ffprobe's answers about files the mux step wrote: Matroska keeps each stream's length in a tag.
TEST(FileStreams, AreReadFromFfprobesAnswer) {
    // The plain duration is N/A in these streams, so the length comes from the tag: 00:01:04.04 is
    // 64.04 seconds. The later aac track must not replace the codec or the length of the first
    // sound track.
    const std::optional<FileStreams> mkv = parse_file_streams(
        "codec_name=h264\ncodec_type=video\nduration=N/A\nTAG:DURATION=00:00:04.007000000\n"
        "codec_name=opus\ncodec_type=audio\nduration=N/A\nTAG:DURATION=00:01:04.040000000\n"
        "codec_name=aac\ncodec_type=audio\nduration=N/A\nTAG:DURATION=00:00:01.000000000\n"
        "format_name=matroska,webm\n");
    ASSERT_TRUE(mkv);
    EXPECT_EQ(mkv->format_name, "matroska,webm");
    EXPECT_EQ(mkv->video_codec, "h264");
    EXPECT_EQ(mkv->sound_codec, "opus");  // the first sound track
    EXPECT_NEAR(mkv->video_s, 4.007, 1e-9);
    EXPECT_NEAR(mkv->sound_s, 64.04, 1e-9);
    const std::optional<FileStreams> silent = parse_file_streams(
        "codec_name=h264\ncodec_type=video\nduration=4.000000\nformat_name=mov,mp4,m4a,3gp,3g2,mj2\n");
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->sound_codec, "");
    EXPECT_DOUBLE_EQ(silent->video_s, 4.0);
    // A stream ffprobe names no codec of is a stream of its own.
    const std::optional<FileStreams> unnamed =
        parse_file_streams("codec_type=video\nduration=2\ncodec_name=mp3\ncodec_type=audio\nformat_name=avi\n");
    // The mp3 line comes after the video's codec_type line, so it belongs to the sound; the video
    // keeps an empty codec. The sound has no duration line of its own and must not take over the
    // video's 2 seconds.
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->video_codec, "");
    EXPECT_EQ(unnamed->sound_codec, "mp3");
    EXPECT_DOUBLE_EQ(unnamed->sound_s, 0);
    // Without a format_name line the answer is incomplete and gives no value at all.
    EXPECT_FALSE(parse_file_streams("codec_name=h264\ncodec_type=video\n"));
}

// An empty sound in wanted asks for a file without sound, while no value at all means the source's
// sound is unknown and is not compared. The two must not be mixed up.
struct StreamsCase {
    const char* name;
    WantedStreams wanted;
    FileStreams found;
    std::string failure;  // empty: the file holds what was asked
};

class StreamsCheck : public testing::TestWithParam<StreamsCase> {};

TEST_P(StreamsCheck, FailsAJobWhoseFileHoldsOtherStreams) {
    EXPECT_EQ(streams_failure(GetParam().wanted, GetParam().found).value_or(""), GetParam().failure);
}

// ffprobe gives one list of names for this whole family of files, so an MP4 file is recognised
// from the list and not from a single word.
const std::string mp4_format = "mov,mp4,m4a,3gp,3g2,mj2";

// Each failure spells out all of what was found and all of what was wanted, even when one part
// differs. An empty video in wanted accepts any picture, as with mpeg4, but still fails a file
// that has none.
INSTANTIATE_TEST_SUITE_P(
    Files, StreamsCheck,
    testing::Values(
        StreamsCase{"as_asked", {container::mp4, "h264", "aac"}, {mp4_format, "h264", "aac", 4, 4}, ""},
        StreamsCase{"sound_lost",
                    {container::mp4, "h264", "aac"},
                    {mp4_format, "h264", "", 4, 0},
                    "the file holds h264 video and no sound in an MP4 file, not h264 video and aac sound in an MP4 "
                    "file"},
        StreamsCase{"sound_where_none_was",
                    {container::mkv, "hevc", ""},
                    {"matroska,webm", "hevc", "aac", 4, 4},
                    "the file holds hevc video and aac sound in an MKV file, not hevc video and no sound in an MKV "
                    "file"},
        StreamsCase{"other_container",
                    {container::mkv, "h264", "opus"},
                    {"avi", "h264", "opus", 4, 4},
                    "the file holds h264 video and opus sound in an AVI file, not h264 video and opus sound in an MKV "
                    "file"},
        StreamsCase{"other_video",
                    {container::mp4, "hevc", "aac"},
                    {mp4_format, "mpeg4", "aac", 4, 4},
                    "the file holds mpeg4 video and aac sound in an MP4 file, not hevc video and aac sound in an MP4 "
                    "file"},
        StreamsCase{"no_video",
                    {container::avi, "", "mp3"},
                    {"avi", "", "mp3", 0, 4},
                    "the file holds no video and mp3 sound in an AVI file, not no video and mp3 sound in an AVI "
                    "file"},
        // The sound of a source ffprobe could not read is not checked; frameno's picture is any.
        StreamsCase{"sound_not_known", {container::avi, "", std::nullopt}, {"avi", "mpeg4", "", 4, 0}, ""},
        StreamsCase{"unknown_kind",
                    {container::mp4, "h264", "aac"},
                    {"", "h264", "aac", 4, 4},
                    "the file holds h264 video and aac sound in a file of no kind ffprobe knows, not h264 video and "
                    "aac sound in an MP4 file"}),
    test_support::ParamName{});

// The tenth is of a second, not of the length: 4.25 against 4.00 is only about 6 percent off and
// is noted, while 4.1 is not. The difference counts in both directions, as 3.52 shows.
TEST(SoundLength, IsNotedWhenItDiffersFromThePictureByMoreThanATenth) {
    EXPECT_EQ(sound_length_note({mp4_format, "h264", "aac", 4.0, 4.032}), "");
    EXPECT_EQ(sound_length_note({mp4_format, "h264", "aac", 4.0, 4.1}), "");
    EXPECT_EQ(sound_length_note({mp4_format, "h264", "aac", 4.0, 3.52}), "the sound plays 3.52 s, the picture 4.00 s");
    EXPECT_EQ(sound_length_note({mp4_format, "h264", "aac", 4.0, 4.25}), "the sound plays 4.25 s, the picture 4.00 s");
    EXPECT_EQ(sound_length_note({mp4_format, "h264", "aac", 4.0, 0}), "");  // not known
}

}  // namespace
}  // namespace kovrel::core
