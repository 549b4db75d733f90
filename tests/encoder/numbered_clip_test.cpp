// The clips whose frames carry their own numbers, and the reading of those numbers: what the frame-exact tests
// of encoding stand on. Each kind of clip must read back whole, keep the stream layout that makes exact cutting
// hard (open GOPs, long GOPs, B-frames), and keep readable numbers through a lossy encode by mencoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/frame_numbers.h"
#include "tests/support/temp_dir.h"

namespace kovrel::test_support {
namespace {

constexpr int clip_seconds = 12;  // longer than a GOP of the H.264 clip
constexpr int clip_frames = clip_seconds * 25;

struct Packet {
    double pts;  // NaN where the stream gives none
    bool key;
};

// The video packets of `path` in the order they are stored, that is decoded.
std::vector<Packet> video_packets(const std::string& path) {
    std::string listed;
    read_program_output({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time,flags",
                         "-of", "csv=p=0", path},
                        [&](std::string_view piece) { listed.append(piece); });
    std::vector<Packet> packets;
    for (size_t start = 0; start < listed.size();) {
        size_t end = listed.find('\n', start);
        end = end == std::string::npos ? listed.size() : end;
        const std::string line = listed.substr(start, end - start);
        const size_t comma = line.find(',');
        if (comma != std::string::npos) {
            const bool known = line.compare(0, comma, "N/A") != 0;
            packets.push_back({known ? std::strtod(line.c_str(), nullptr) : NAN, line[comma + 1] == 'K'});
        }
        start = end + 1;
    }
    return packets;
}

class NumberedClips : public ::testing::TestWithParam<std::string> {
  protected:
    static void SetUpTestSuite() { media = std::make_unique<TempDir>(); }
    static void TearDownTestSuite() { media.reset(); }

    // The clip of kind `kind`, made on first use.
    static std::string clip(const std::string& kind) {
        const std::string path = media->file(kind);
        if (!std::filesystem::exists(path)) {
            read_program_output({KOVREL_MAKE_NUMBERED_CLIP, path, std::to_string(clip_seconds), kind},
                                [](std::string_view) {});
        }
        return path;
    }

    static inline std::unique_ptr<TempDir> media;
};

TEST_P(NumberedClips, ReadBackEveryFrameOnceInOrderWithTheirSound) {
    std::vector<int> every_frame(clip_frames);
    std::iota(every_frame.begin(), every_frame.end(), 0);
    EXPECT_EQ(frame_numbers(clip(GetParam())), every_frame);
    EXPECT_NEAR(audio_seconds(clip(GetParam())), clip_seconds, 0.05);
}

TEST_P(NumberedClips, KeepTheirNumbersThroughALossyEncode) {
    const std::string out = media->file(GetParam() + ".avi");
    read_program_output({"mencoder", clip(GetParam()), "-o", out, "-ovc", "lavc", "-lavcopts", "vcodec=mpeg4:vqscale=4",
                         "-oac", "mp3lame", "-mc", "0", "-noskip"},
                        [](std::string_view) {});
    const std::vector<int> numbers = frame_numbers(out);
    // mencoder itself may lose a frame at the very end of a stream; any other loss, a repeat or a misread number
    // breaks the run of numbers.
    ASSERT_GE(numbers.size(), clip_frames - 2U);
    for (size_t at = 0; at < clip_frames - 2U; ++at) {
        ASSERT_EQ(numbers[at], static_cast<int>(at)) << "frame " << at;
    }
    for (size_t at = clip_frames - 2U; at < numbers.size(); ++at) {
        EXPECT_GT(numbers[at], numbers[at - 1]);
        EXPECT_LT(numbers[at], clip_frames);
    }
    EXPECT_NEAR(audio_seconds(out), audio_seconds(clip(GetParam())), 0.1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NumberedClips, ::testing::Values("mpeg2ps", "h264mp4"));

// Every GOP but the first opens with B-frames shown before its keyframe, which refer to the GOP before: a cut at
// the keyframe loses them. The GOPs hold 15 frames (the stream may end on a keyframe of its own).
TEST_F(NumberedClips, MpegPsGopsAreOpen) {
    const std::vector<Packet> packets = video_packets(clip("mpeg2ps"));
    std::vector<double> keyframe_times;
    for (size_t at = 0; at + 1 < packets.size(); ++at) {
        if (packets[at].key) {
            keyframe_times.push_back(packets[at].pts);
            if (keyframe_times.size() > 1) {
                EXPECT_LT(packets[at + 1].pts, packets[at].pts) << "GOP at " << packets[at].pts << " s";
            }
        }
    }
    ASSERT_GE(keyframe_times.size(), clip_frames / 15U);
    for (size_t gop = 1; gop < clip_frames / 15U; ++gop) {
        EXPECT_NEAR(keyframe_times[gop] - keyframe_times[gop - 1], 15 / 25.0, 1e-6) << "GOP " << gop;
    }
}

// One keyframe in ten seconds, and frames stored out of the order they are shown.
TEST_F(NumberedClips, H264KeyframesAreTenSecondsApartWithBFrames) {
    const std::vector<Packet> packets = video_packets(clip("h264mp4"));
    std::vector<double> keyframe_times;
    bool reordered = false;
    for (size_t at = 0; at < packets.size(); ++at) {
        if (packets[at].key) {
            keyframe_times.push_back(packets[at].pts);
        }
        reordered = reordered || (at > 0 && packets[at].pts < packets[at - 1].pts);
    }
    EXPECT_EQ(keyframe_times, (std::vector<double>{0.0, 10.0}));
    EXPECT_TRUE(reordered);
}

}  // namespace
}  // namespace kovrel::test_support
