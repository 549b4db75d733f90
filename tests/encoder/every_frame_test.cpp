// A whole job with the real mencoder and today's forms keeps every frame of the source once, in order, and the
// source's length: on its own the encoder skips frames to follow an MP3 encode's sound, and repeats frames (empty
// ones, which only lengthen the file) to follow a copied MPEG sound that it times wrongly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "tests/support/cli_process.h"
#include "tests/support/frame_numbers.h"
#include "tests/support/rows.h"

namespace kovrel::runner::testing {
namespace {

namespace fs = std::filesystem;

using test_support::PrintTo;

constexpr int clip_seconds = 4;  // long enough to show the skipped and the repeated frames
constexpr double frame_seconds = 1 / 25.0;

struct EveryFrameRow {
    const char* name;
    const char* kind;  // of tests/support/make-numbered-clip
    std::vector<std::string> settings;
    // The encoder's MPEG video reader drops the picture stored last when no sequence end code follows it, as in
    // the files ffmpeg writes; no option brings it back.
    bool loses_last_stored_picture = false;
};

// The shown position of each video packet of `path`, in the order they are stored.
std::vector<size_t> shown_positions(const std::string& path, const TempDir& dir) {
    const ProgramRun listed = run_program({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "packet=pts", "-of", "csv=p=0", path},
                                          dir);
    std::vector<long> stored;
    for (const std::string& line : terminal_lines(listed.out)) {
        if (!line.empty()) {
            stored.push_back(std::strtol(line.c_str(), nullptr, 10));
        }
    }
    std::vector<long> shown = stored;
    std::ranges::sort(shown);
    std::vector<size_t> positions;
    for (const long pts : stored) {
        positions.push_back(static_cast<size_t>(std::ranges::lower_bound(shown, pts) - shown.begin()));
    }
    return positions;
}

// The numbers of `expected` that `numbers` lacks, and those it holds twice or out of order, for a failure message.
std::string frame_faults(const std::vector<int>& numbers, const std::vector<int>& expected) {
    std::string faults;
    for (const int number : expected) {
        if (std::ranges::find(numbers, number) == numbers.end()) {
            faults += " lost " + std::to_string(number);
        }
    }
    for (size_t at = 1; at < numbers.size(); ++at) {
        if (numbers[at] <= numbers[at - 1]) {
            faults += " " + std::to_string(numbers[at]) + " after " + std::to_string(numbers[at - 1]);
        }
    }
    return faults;
}

// How long the first video stream of `path` lasts, as ffprobe reads it.
double video_seconds(const std::string& path, const TempDir& dir) {
    const ProgramRun probed = run_program({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "stream=duration", "-of", "csv=p=0", path},
                                          dir);
    return std::strtod(probed.out.c_str(), nullptr);
}

class EveryFrame : public RealEncoder, public ::testing::WithParamInterface<EveryFrameRow> {
  protected:
    // A small clip of `kind` whose every frame carries its number, made on first use.
    static std::string numbered_clip(const std::string& kind) {
        const std::string extension = kind == "h264mp4" ? ".mp4" : kind == "mpeg4avi" ? ".avi" : ".mpg";
        const std::string path = media->file(kind + extension);
        if (!fs::exists(path)) {
            const ProgramRun made =
                run_program({KOVREL_MAKE_NUMBERED_CLIP, path, std::to_string(clip_seconds), kind, "160x120"}, *media);
            EXPECT_EQ(made.exit_code, 0) << made.err;
        }
        return path;
    }
};

TEST_P(EveryFrame, WholeJobKeepsEverySourceFrameOnceAndTheSourcesLength) {
    const EveryFrameRow& row = GetParam();
    const std::string source = numbered_clip(row.kind);
    std::vector<int> expected(clip_seconds * 25);
    std::iota(expected.begin(), expected.end(), 0);
    ASSERT_EQ(test_support::frame_numbers(source), expected);
    if (row.loses_last_stored_picture) {
        const std::vector<size_t> stored = shown_positions(source, dir);
        ASSERT_EQ(stored.size(), expected.size());
        expected.erase(expected.begin() + static_cast<long>(stored.back()));
    }

    const ProgramRun run = run_cli(job_args(source, row.settings), dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("kovrel-cli: done: out.avi ("), std::string::npos) << run.err;
    const std::vector<int> numbers = test_support::frame_numbers(dir.file("out.avi"));
    EXPECT_EQ(numbers, expected) << frame_faults(numbers, expected);
    EXPECT_NEAR(video_seconds(dir.file("out.avi"), dir), video_seconds(source, dir), frame_seconds + 1e-3);
}

// The built-in settings copy the sound; an AAC sound cannot be copied into AVI, so H.264 in MP4 has only the MP3
// row. Every pass of a multi-pass job is the same kind of whole job.
INSTANTIATE_TEST_SUITE_P(Sources, EveryFrame,
                         ::testing::Values(EveryFrameRow{"MpegPsAudioCopied", "mpeg2ps", {}, true},
                                           EveryFrameRow{"MpegPsMp3", "mpeg2ps", {"audio_codec=2"}, true},
                                           EveryFrameRow{"H264Mp4Mp3", "h264mp4", {"audio_codec=2"}},
                                           EveryFrameRow{"Mpeg4AviAudioCopied", "mpeg4avi", {}},
                                           EveryFrameRow{"Mpeg4AviMp3", "mpeg4avi", {"audio_codec=2"}},
                                           EveryFrameRow{
                                               "ThreePassesH264Mp4Mp3", "h264mp4", {"audio_codec=2", "autopass=2"}}),
                         ParamName{});

}  // namespace
}  // namespace kovrel::runner::testing
