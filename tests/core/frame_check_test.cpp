#include "core/frame_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/rows.h"

namespace kovrel::core {
namespace {

TEST(StreamCount, IsReadFromFfprobesAnswer) {
    const std::optional<StreamCount> count =
        parse_stream_count("r_frame_rate=30000/1001\nnb_read_packets=1798\nduration=60.026667\n");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->frames, 1798);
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
    EXPECT_FALSE(dropped_frames_failure({1500, 25, 60}, {1200, 20, 60}));
}

TEST(SplitFrames, AJoinedFileOfOtherFramesFails) {
    EXPECT_FALSE(split_frames_failure(7500, {7500, 25, 300}));
    EXPECT_EQ(split_frames_failure(7500, {7501, 25, 300}), "the joined file holds 7501 frames, not the source's 7500");
    EXPECT_EQ(split_frames_failure(500, {499, 25, 20}), "the joined file holds 499 frames, not the source's 500");
}

}  // namespace
}  // namespace kovrel::core
