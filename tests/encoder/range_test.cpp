// A range, deinterlacing and burned subtitles through kovrel-cli encode with the real mencoder and ffmpeg, on
// clips whose frames carry their numbers: a range's file holds exactly the range's frames, first to last, with
// sound as long as its picture; deinterlacing keeps every frame; subtitles show on the frames their times say and
// on no other.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/cli_process.h"
#include "tests/support/files.h"
#include "tests/support/frame_numbers.h"
#include "tests/support/rows.h"

namespace kovrel::runner::testing {
namespace {

namespace fs = std::filesystem;

using test_support::PrintTo;

constexpr int clip_seconds = 2;
constexpr int width = 160;
constexpr int height = 120;

// A clip of make-numbered-clip's `kind`, made on first use.
std::string numbered_clip(const TempDir& media, const std::string& kind) {
    const std::string extension = kind == "h264mp4" ? ".mp4" : kind == "mpeg2ps" ? ".mpg" : ".avi";
    const std::string path = media.file(kind + extension);
    if (!fs::exists(path)) {
        const ProgramRun made = run_program({KOVREL_MAKE_NUMBERED_CLIP, path, std::to_string(clip_seconds), kind,
                                             std::to_string(width) + "x" + std::to_string(height)},
                                            media);
        EXPECT_EQ(made.exit_code, 0) << made.err;
    }
    return path;
}

std::vector<std::string> encode(const std::string& source, const std::string& destination,
                                const std::vector<std::string>& settings) {
    std::vector<std::string> args = {"encode", "--set", "srcfile=" + source, "--set", "destfile=" + destination};
    for (const std::string& setting : settings) {
        args.insert(args.end(), {"--set", setting});
    }
    return args;
}

std::vector<int> numbers(int first, int count) {
    std::vector<int> all(static_cast<size_t>(count));
    std::iota(all.begin(), all.end(), first);
    return all;
}

struct RangeRow {
    std::string name;
    std::string kind;  // the source
    std::vector<std::string> settings;
    std::string destination;
    std::vector<int> frames;  // the numbers the file's frames carry, in order
    std::string outcome;      // what the outcome line says of the range; empty: nothing
    int chunks = 0;           // above 1: the job is split into so many chunks
};

// The job's arguments, split into `chunks` when above 1.
std::vector<std::string> in_chunks(std::vector<std::string> args, int chunks) {
    if (chunks > 1) {
        args.insert(args.end(), {"--chunks", std::to_string(chunks)});
    }
    return args;
}

class Ranges : public RealEncoder, public ::testing::WithParamInterface<RangeRow> {};

TEST_P(Ranges, WriteExactlyTheirFramesWithSoundAsLongAsThePicture) {
    const RangeRow& row = GetParam();
    const ProgramRun run =
        run_cli(in_chunks(encode(numbered_clip(*media, row.kind), row.destination, row.settings), row.chunks), dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    if (row.chunks > 1) {
        EXPECT_NE(run.err.find("in " + std::to_string(row.chunks) + " chunks side by side"), std::string::npos)
            << run.err;
    }
    EXPECT_NE(run.err.find("kovrel-cli: done: " + row.destination + " ("), std::string::npos) << run.err;
    if (!row.outcome.empty()) {
        EXPECT_NE(run.err.find(row.outcome + "\n"), std::string::npos) << run.err;
    }
    const std::string made = dir.file(row.destination);
    EXPECT_EQ(test_support::frame_numbers(made), row.frames);
    EXPECT_NEAR(test_support::audio_seconds(made), static_cast<double>(row.frames.size()) / 25, 0.1);
}

const std::vector<std::string> mp4_h264_aac = {"container=mp4", "video_format=h264", "audio_format=aac"};

std::vector<std::string> with(std::vector<std::string> settings, const std::vector<std::string>& more) {
    settings.insert(settings.end(), more.begin(), more.end());
    return settings;
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, Ranges,
    ::testing::Values(
        RangeRow{"Mp4FromAvi", "mpeg4avi", with(mp4_h264_aac, {"range_start=0.4", "range_end=1.6"}), "out.mp4",
                 numbers(10, 30), "0:00.400 to 0:01.600, frames 10 to 39"},
        // The source's B-frames make its decoder time every frame a frame late; the range is still its own.
        RangeRow{"Mp4FromBFramesAvi", "bframesavi", with(mp4_h264_aac, {"range_start=0.4", "range_end=1.6"}), "out.mp4",
                 numbers(10, 30), "frames 10 to 39"},
        RangeRow{"MkvFromH264Mp4",
                 "h264mp4",
                 {"container=mkv", "video_format=h264", "audio_format=opus", "range_start=0.52", "range_end=+1"},
                 "out.mkv",
                 numbers(13, 25),
                 "0:00.520 to 0:01.520, frames 13 to 37"},
        RangeRow{"Mp4FromMpegPs", "mpeg2ps", with(mp4_h264_aac, {"range_start=0:01", "range_end="}), "out.mp4",
                 numbers(25, 25), "frames 25 to 49"},
        // An AVI destination is muxed too: the video page's MPEG-4 and the audio page's sound, by ffmpeg.
        RangeRow{"AviWithTheAudioPagesMp3",
                 "mpeg4avi",
                 {"range_start=0.4", "range_end=1.6", "audio_codec=mp3lame"},
                 "out.avi",
                 numbers(10, 30),
                 "frames 10 to 39"},
        RangeRow{"AviCopiedSound",
                 "mpeg4avi",
                 {"range_end=1", "audio_codec=copy"},
                 "out.avi",
                 numbers(0, 25),
                 "0:00.000 to 0:01.000, frames 0 to 24"},
        // Deinterlacing through ffmpeg's deinterlacer loses no frame, the last included.
        RangeRow{"DeinterlacedMp4", "mpeg4avi", with(mp4_h264_aac, {"deinterlace=on"}), "out.mp4", numbers(0, 50), ""},
        RangeRow{
            "DeinterlacedAvi", "mpeg4avi", {"deinterlace=on", "audio_codec=mp3lame"}, "out.avi", numbers(0, 50), ""},
        RangeRow{"DeinterlacedRange", "bframesavi", with(mp4_h264_aac, {"deinterlace=on", "range_start=1"}), "out.mp4",
                 numbers(25, 25), "frames 25 to 49"},
        RangeRow{"WhenInterlacedOnAProgressiveSource", "mpeg4avi", with(mp4_h264_aac, {"deinterlace=when interlaced"}),
                 "out.mp4", numbers(0, 50), ""},
        // A range split into chunks of its own frames, the first and the last cut at the range's ends.
        RangeRow{"SplitMp4FromBFramesAvi", "bframesavi", with(mp4_h264_aac, {"range_start=0.4", "range_end=1.6"}),
                 "out.mp4", numbers(10, 30), "frames 10 to 39", 3},
        RangeRow{"SplitMkvFromH264Mp4",
                 "h264mp4",
                 {"container=mkv", "video_format=h264", "audio_format=opus", "range_start=0.52", "range_end=+1"},
                 "out.mkv",
                 numbers(13, 25),
                 "0:00.520 to 0:01.520, frames 13 to 37",
                 2},
        RangeRow{"SplitAviWithTheAudioPagesMp3",
                 "mpeg2ps",
                 {"range_start=0.4", "audio_codec=mp3lame"},
                 "out.avi",
                 numbers(10, 40),
                 "frames 10 to 49",
                 4},
        RangeRow{"SplitDeinterlacedRange", "bframesavi", with(mp4_h264_aac, {"deinterlace=on", "range_end=1.2"}),
                 "out.mp4", numbers(0, 30), "frames 0 to 29", 3}),
    [](const ::testing::TestParamInfo<RangeRow>& row) { return row.param.name; });

TEST_F(RealEncoder, RangeTheSourceDoesNotReachIsRefusedWithoutAFile) {
    const ProgramRun run =
        run_cli(encode(numbered_clip(*media, "mpeg4avi"), "out.mp4", with(mp4_h264_aac, {"range_start=5"})), dir);
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.err.find("range_start: the range starts at 0:05.000 but the source ends at 0:02.000"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(dir.file("out.mp4")));
}

TEST_F(RealEncoder, MissingSubtitleFileIsRefusedNamingIt) {
    const ProgramRun run = run_cli(
        encode(numbered_clip(*media, "mpeg4avi"), "out.mp4", with(mp4_h264_aac, {"subtitle_file=gone.srt"})), dir);
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.err.find("subtitle_file: \"gone.srt\" is not there: give --set subtitle_file=FILE"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(dir.file("out.mp4")));
}

// The bottom quarter of each frame, in grey.
std::vector<std::vector<uint8_t>> bottoms(const std::string& path) {
    std::vector<std::vector<uint8_t>> frames;
    const size_t size = static_cast<size_t>(width) * (height / 4);
    std::vector<uint8_t> pending;
    test_support::read_program_output({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-vf",
                                       "crop=iw:ih/4:0:ih*3/4,format=gray", "-f", "rawvideo", "-"},
                                      [&](std::string_view piece) {
                                          pending.insert(pending.end(), piece.begin(), piece.end());
                                          while (pending.size() >= size) {
                                              frames.emplace_back(pending.begin(), pending.begin() + size);
                                              pending.erase(pending.begin(), pending.begin() + size);
                                          }
                                      });
    return frames;
}

// The frames of `with` whose bottom differs from the same frame of `without` by more than the encoder's noise:
// the subtitle's. `offset`: where `with`'s first frame is in `without`.
std::vector<int> subtitled_frames(const std::string& with_subtitles, const std::string& without, int offset = 0) {
    const auto a = bottoms(with_subtitles);
    const auto b = bottoms(without);
    std::vector<int> differ;
    for (size_t at = 0; at < a.size() && at + offset < b.size(); ++at) {
        long total = 0;
        for (size_t byte = 0; byte < a[at].size(); ++byte) {
            total += std::abs(int{a[at][byte]} - int{b[at + offset][byte]});
        }
        // Measured: the subtitle's frames differ by 4 to 9 levels on average, the others by under 2.
        if (static_cast<double>(total) / static_cast<double>(a[at].size()) > 3) {
            differ.push_back(static_cast<int>(at));
        }
    }
    return differ;
}

class Subtitles : public RealEncoder {
  protected:
    // Shown from 0.8 s to 1.2 s of the source: on frames 20 to 29.
    std::string subtitle_file() const {
        const std::string path = media->file("words.srt");
        test_support::write_file(path, "1\n00:00:00,800 --> 00:00:01,200\nHELLO THERE\n\n");
        return path;
    }
    std::string encoded(const std::string& source, const std::string& destination,
                        const std::vector<std::string>& settings, int chunks = 0) {
        const ProgramRun run =
            run_cli(in_chunks(encode(source, destination, with(mp4_h264_aac, settings)), chunks), dir);
        EXPECT_NE(run.err.find("kovrel-cli: done: " + destination + " ("), std::string::npos) << run.err;
        return dir.file(destination);
    }
};

TEST_F(Subtitles, FileShowsOnItsFramesOnly) {
    const std::string source = numbered_clip(*media, "mpeg4avi");
    const std::string plain = encoded(source, "plain.mp4", {});
    EXPECT_EQ(subtitled_frames(encoded(source, "burned.mp4", {"subtitle_file=" + subtitle_file()}), plain),
              numbers(20, 10));
}

// In four chunks the subtitle's frames are in the second and the third: each chunk's encoder moves the file's
// times back by its own start.
TEST_F(Subtitles, FileInChunksShowsOnItsFramesOnly) {
    const std::string source = numbered_clip(*media, "mpeg4avi");
    const std::string plain = encoded(source, "plain.mp4", {});
    const std::string burned = encoded(source, "burned.mp4", {"subtitle_file=" + subtitle_file()}, 4);
    EXPECT_EQ(test_support::frame_numbers(burned), numbers(0, 50));
    EXPECT_EQ(subtitled_frames(burned, plain), numbers(20, 10));
}

TEST_F(Subtitles, FileInARangeKeepsTheSourcesTimes) {
    const std::string source = numbered_clip(*media, "mpeg4avi");
    const std::string plain = encoded(source, "plain.mp4", {});
    const std::string burned =
        encoded(source, "burned.mp4", {"subtitle_file=" + subtitle_file(), "range_start=0.4", "range_end=1.6"});
    EXPECT_EQ(test_support::frame_numbers(burned), numbers(10, 30));
    EXPECT_EQ(subtitled_frames(burned, plain, 10), numbers(10, 10));
}

TEST_F(Subtitles, TrackOfTheSourceShowsOnItsFramesOnly) {
    const std::string clip = numbered_clip(*media, "mpeg4avi");
    const std::string source = media->file("with-track.mkv");
    const ProgramRun made =
        run_program({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip, "-i", subtitle_file(), "-map", "0",
                     "-map", "1", "-c", "copy", "-c:s", "srt", source},
                    *media);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const std::string plain = encoded(source, "plain.mp4", {});
    for (const int chunks : {0, 4}) {
        const std::string burned = encoded(source, "burned.mp4", {"subtitle_track=1"}, chunks);
        EXPECT_EQ(test_support::frame_numbers(burned), numbers(0, 50)) << chunks << " chunks";
        EXPECT_EQ(subtitled_frames(burned, plain), numbers(20, 10)) << chunks << " chunks";
    }
}

// A picture track goes through ffmpeg's pipe, laid over the picture: the track is read from the source's start
// while the picture is read from the range's or each chunk's seek, and both must meet at the same times.
TEST_F(Subtitles, PictureTrackOfTheSourceShowsOnItsFramesOnly) {
    const std::string clip = numbered_clip(*media, "mpeg4avi");
    // The clip with a picture track of a block shown from `start` to `end` seconds.
    const auto with_block = [&](const std::string& name, const std::string& start, const std::string& end) {
        const std::string base = media->file(name);
        const ProgramRun drawn = run_program(
            {KOVREL_MAKE_PICTURE_SUBTITLES, base, std::to_string(width) + "x" + std::to_string(height), start, end},
            *media);
        EXPECT_EQ(drawn.exit_code, 0) << drawn.err;
        const std::string source = base + ".mkv";
        const ProgramRun made = run_program({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip, "-i",
                                             base + ".idx", "-map", "0", "-map", "1", "-c", "copy", source},
                                            *media);
        EXPECT_EQ(made.exit_code, 0) << made.err;
        return source;
    };
    const std::string short_block = with_block("short", "0.8", "1.2");
    // The last of four chunks (frames 37 to 49) starts decoding at 0.5 s, after this block began: a track read from
    // there would lose it.
    const std::string long_block = with_block("long", "0.4", "1.6");
    const std::string plain = encoded(short_block, "plain.mp4", {});
    struct Case {
        std::string source;
        std::vector<std::string> settings;
        int chunks;
        std::vector<int> frames;     // the numbers the file's frames carry
        std::vector<int> subtitled;  // the file's frames that show the block
    };
    const std::vector<std::string> range = {"range_start=0.4", "range_end=1.6"};
    int made_files = 0;  // each job its own file: one that fails is not judged by the file of the one before
    for (const Case& job : {Case{short_block, {}, 0, numbers(0, 50), numbers(20, 10)},
                            Case{short_block, {}, 4, numbers(0, 50), numbers(20, 10)},
                            Case{short_block, range, 0, numbers(10, 30), numbers(10, 10)},
                            Case{long_block, {}, 4, numbers(0, 50), numbers(10, 30)}}) {
        const std::string burned = encoded(job.source, "burned-" + std::to_string(++made_files) + ".mp4",
                                           with({"subtitle_track=1"}, job.settings), job.chunks);
        const std::string what = fs::path(job.source).filename().string() + " in " + std::to_string(job.chunks) +
                                 " chunks" + (job.settings.empty() ? "" : " in a range");
        EXPECT_EQ(test_support::frame_numbers(burned), job.frames) << what;
        EXPECT_EQ(subtitled_frames(burned, plain, job.frames.front()), job.subtitled) << what;
    }
}

}  // namespace
}  // namespace kovrel::runner::testing
