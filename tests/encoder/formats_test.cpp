// Jobs of today's files through kovrel-cli encode with the real mencoder and ffmpeg, on clips whose frames carry
// their numbers and whose sound beeps once a second: each container, video codec and sound codec offered writes a
// file that ffprobe reads with the streams asked for, every frame once, in order and at its place in time, the
// sound as long as the picture and in step with it; the sound track asked for is the one written; and a mux step
// that fails, writes too little or is stopped leaves no destination.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/cli_process.h"
#include "tests/support/files.h"
#include "tests/support/frame_numbers.h"
#include "tests/support/rows.h"
#include "tests/support/scoped_env.h"

namespace kovrel::runner::testing {
namespace {

namespace fs = std::filesystem;

using test_support::PrintTo;

constexpr int clip_seconds = 2;  // a beep at 1 s, and frames enough to show any out of their places
constexpr int clip_frames = clip_seconds * 25;
constexpr double frame_s = 1 / 25.0;
constexpr int sample_rate = 48000;

// A clip of make-numbered-clip's `kind`, 160x120, made on first use.
std::string numbered_clip(const TempDir& media, const std::string& kind) {
    const std::string extension = kind == "h264mp4" ? ".mp4" : kind.ends_with("mkv") ? ".mkv" : ".avi";
    const std::string path = media.file(kind + extension);
    if (!fs::exists(path)) {
        const ProgramRun made =
            run_program({KOVREL_MAKE_NUMBERED_CLIP, path, std::to_string(clip_seconds), kind, "160x120"}, media);
        EXPECT_EQ(made.exit_code, 0) << made.err;
    }
    return path;
}

std::vector<int> every_frame() {
    std::vector<int> numbers(clip_frames);
    std::iota(numbers.begin(), numbers.end(), 0);
    return numbers;
}

std::string format_name(const std::string& path, const TempDir& dir) {
    const ProgramRun probed = run_program(
        {"/usr/bin/ffprobe", "-v", "error", "-show_entries", "format=format_name", "-of", "default=nw=1:nk=1", path},
        dir);
    return terminal_lines(probed.out).empty() ? std::string() : terminal_lines(probed.out).front();
}

// When each frame of the first video stream shows, in the order decoded. An AVI file keeps no such times: there
// every frame is at the place it is stored in.
std::vector<double> frame_times(const std::string& path, const TempDir& dir) {
    std::vector<double> times;
    if (format_name(path, dir) == "avi") {
        for (int at = 0; at < clip_frames; ++at) {
            times.push_back(at * frame_s);
        }
        return times;
    }
    const ProgramRun probed = run_program({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "frame=best_effort_timestamp_time", "-of", "csv=p=0", path},
                                          dir);
    for (const std::string& line : terminal_lines(probed.out)) {
        if (!line.empty()) {
            times.push_back(std::strtod(line.c_str(), nullptr));
        }
    }
    return times;
}

// The first sound stream of `path`, decoded to one channel at 48 kHz.
std::vector<int16_t> sound_samples(const std::string& path) {
    std::vector<int16_t> samples;
    std::string pending;
    test_support::read_program_output(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1", "-ar",
         std::to_string(sample_rate), "-f", "s16le", "-"},
        [&](std::string_view piece) {
            pending.append(piece);
            size_t at = 0;
            for (; at + 2 <= pending.size(); at += 2) {
                samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(pending[at]) |
                                                       static_cast<uint8_t>(pending[at + 1]) << 8));
            }
            pending.erase(0, at);
        });
    return samples;
}

// The power of one frequency in samples[from, from + count), by Goertzel's filter.
double tone_power(const std::vector<int16_t>& samples, size_t from, size_t count, double hz) {
    const double coefficient = 2 * std::cos(2 * M_PI * hz / sample_rate);
    double previous = 0;
    double before = 0;
    for (size_t at = from; at < from + count && at < samples.size(); ++at) {
        const double next = samples[at] + coefficient * previous - before;
        before = previous;
        previous = next;
    }
    return previous * previous + before * before - coefficient * previous * before;
}

// When the beep after the first half second starts: the first 5 ms where 1760 Hz outweighs both tones.
std::optional<double> beep_s(const std::vector<int16_t>& samples) {
    constexpr size_t window = sample_rate / 200;
    for (size_t at = sample_rate / 2; at + window < samples.size(); at += window) {
        const double beep = tone_power(samples, at, window, 1760);
        if (beep > 4 * tone_power(samples, at, window, 440) && beep > 4 * tone_power(samples, at, window, 880)) {
            return static_cast<double>(at) / sample_rate;
        }
    }
    return std::nullopt;
}

// When the first sound stream of `path` starts.
double sound_start_s(const std::string& path, const TempDir& dir) {
    const ProgramRun probed = run_program({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                           "stream=start_time", "-of", "default=nw=1:nk=1", path},
                                          dir);
    return std::strtod(probed.out.c_str(), nullptr);
}

// How far the sound's first beep after half a second is from the 25th frame, as the file's times show them.
std::optional<double> beep_against_frame_s(const std::string& path, const TempDir& dir) {
    const std::optional<double> beep = beep_s(sound_samples(path));
    const std::vector<double> times = frame_times(path, dir);
    if (!beep || times.size() <= 25) {
        return std::nullopt;
    }
    const double start = format_name(path, dir) == "avi" ? 0 : sound_start_s(path, dir);
    return start + *beep - times[25];
}

std::vector<std::string> sets(const std::vector<std::string>& settings) {
    std::vector<std::string> args;
    for (const std::string& setting : settings) {
        args.insert(args.end(), {"--set", setting});
    }
    return args;
}

std::vector<std::string> encode(const std::string& source, const std::string& destination,
                                const std::vector<std::string>& settings) {
    std::vector<std::string> args = {"encode"};
    for (const std::string& arg : sets({"srcfile=" + source, "destfile=" + destination})) {
        args.push_back(arg);
    }
    for (const std::string& arg : sets(settings)) {
        args.push_back(arg);
    }
    return args;
}

// The files a job left in `dir` besides the destination: none of its staged names.
std::vector<std::string> leftovers(const TempDir& dir) {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        if (entry.path().filename().string().find(".kovrel-") != std::string::npos) {
            left.push_back(entry.path().filename().string());
        }
    }
    return left;
}

struct FileRow {
    std::string name;
    std::string kind;  // the source, of make-numbered-clip
    std::vector<std::string> settings;
    std::string extension;
    std::string format;  // ffprobe's format_name of the file
    std::string video;
    std::string sound;  // empty: none
    double sound_s = clip_seconds;
    int chunks = 0;  // above 1: the job is split into so many chunks
};

class TodaysFiles : public RealEncoder, public ::testing::WithParamInterface<FileRow> {};

TEST_P(TodaysFiles, HoldTheStreamsAskedForWithEveryFrameInItsPlaceAndTheSoundInStep) {
    const FileRow& row = GetParam();
    const std::string source = numbered_clip(*media, row.kind);
    const std::string destination = "out" + row.extension;
    std::vector<std::string> args = encode(source, destination, row.settings);
    if (row.chunks > 1) {
        args.insert(args.end(), {"--chunks", std::to_string(row.chunks)});
    }
    const ProgramRun run = run_cli(args, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("kovrel-cli: done: " + destination + " ("), std::string::npos) << run.err;
    if (row.chunks > 1) {
        EXPECT_NE(run.err.find("; in " + std::to_string(row.chunks) + " chunks side by side: "), std::string::npos)
            << run.err;
    }
    const std::string made = dir.file(destination);
    EXPECT_EQ(format_name(made, dir), row.format);
    const auto streams = probe_streams(made, dir);
    ASSERT_EQ(streams.count("video"), 1u);
    EXPECT_EQ(streams.at("video").codec, row.video);
    EXPECT_EQ(streams.count("audio") == 0 ? std::string() : streams.at("audio").codec, row.sound);

    EXPECT_EQ(test_support::frame_numbers(made), every_frame());
    // Shown at its place: a frame given another's time would be shown out of order by a player that follows them.
    const std::vector<double> times = frame_times(made, dir);
    ASSERT_EQ(times.size(), static_cast<size_t>(clip_frames));
    for (size_t at = 0; at < times.size(); ++at) {
        EXPECT_NEAR(times[at] - times.front(), static_cast<double>(at) * frame_s, 0.002) << "frame " << at;
    }
    if (!row.sound.empty()) {
        EXPECT_NEAR(test_support::audio_seconds(made), row.sound_s, 0.1);
        const std::optional<double> step = beep_against_frame_s(made, dir);
        const std::optional<double> source_step = beep_against_frame_s(source, dir);
        ASSERT_TRUE(step && source_step);
        // An AVI file cannot say how much of its MP3 or AAC is the encoder's padding at the start (some 25 ms),
        // which then plays as sound; MP4 and MKV say so. A frame or more out is out of step.
        const double tolerance_s = row.format == "avi" ? 0.035 : 0.02;
        EXPECT_NEAR(*step, *source_step, tolerance_s) << "the sound is out of step with the picture";
    }
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
}

const std::string mp4_format = "mov,mp4,m4a,3gp,3g2,mj2";
const std::string mkv_format = "matroska,webm";

// The destination named .mp4 is an MP4 file.
const FileRow mp4_h264_aac{"Mp4H264Aac", "mpeg4avi", {"container=mp4", "video_format=h264", "audio_format=aac"},
                           ".mp4",       mp4_format, "h264",
                           "aac"};
// The sound of a broadcast's recording starts before its picture, and stays in step with it. It ends half a
// second before the picture, and an MP4 file plays none of it before the first frame.
const FileRow early_sound_mp4{"Mp4H264FromEarlySound",
                              "earlysoundmkv",
                              {"container=mp4", "video_format=h264", "audio_format=aac"},
                              ".mp4",
                              mp4_format,
                              "h264",
                              "aac",
                              clip_seconds - 0.5};

// The same job split into `chunks`.
FileRow in_chunks(FileRow row, int chunks) {
    row.name = "Split" + row.name;
    row.chunks = chunks;
    return row;
}

INSTANTIATE_TEST_SUITE_P(
    Today, TodaysFiles,
    ::testing::Values(
        mp4_h264_aac,
        FileRow{"Mp4H265Aac",
                "mpeg4avi",
                {"container=mp4", "video_format=h265", "h26x_preset=ultrafast", "audio_format=aac"},
                ".mp4",
                mp4_format,
                "hevc",
                "aac"},
        FileRow{"MkvH264Opus",
                "mpeg4avi",
                {"container=mkv", "video_format=h264", "audio_format=opus", "audio_kbps=96"},
                ".mkv",
                mkv_format,
                "h264",
                "opus"},
        FileRow{"MkvH265Opus",
                "mpeg4avi",
                {"container=mkv", "video_format=h265", "h26x_rate=bitrate", "h26x_bitrate=300", "audio_format=opus"},
                ".mkv",
                mkv_format,
                "hevc",
                "opus"},
        FileRow{"MkvH264AudioPageMp3",
                "mpeg4avi",
                {"container=mkv", "video_format=h264", "audio_codec=mp3lame"},
                ".mkv",
                mkv_format,
                "h264",
                "mp3"},
        FileRow{"Mp4H264TwoPassesAac",
                "mpeg4avi",
                {"container=mp4", "video_format=h264", "h26x_rate=bitrate", "h26x_bitrate=300", "h26x_passes=2 passes",
                 "audio_format=aac"},
                ".mp4",
                mp4_format,
                "h264",
                "aac"},
        FileRow{"Mp4H264CopiedMp3",
                "mpeg4avi",
                {"container=mp4", "video_format=h264", "audio_codec=copy"},
                ".mp4",
                mp4_format,
                "h264",
                "mp3"},
        // The video page's MPEG-4 with B-frames: ffmpeg gives them their times.
        FileRow{"Mp4Mpeg4BFramesAac",
                "mpeg4avi",
                {"container=mp4", "vmax_b_frames_enabled=1", "vmax_b_frames=2", "audio_format=aac"},
                ".mp4",
                mp4_format,
                "mpeg4",
                "aac"},
        FileRow{"MkvMpeg4TwoPassesPcm",
                "mpeg4avi",
                {"container=mkv", "autopass=2 passes", "vqscale_enabled=0", "vbitrate_enabled=1", "vbitrate=400",
                 "audio_codec=pcm"},
                ".mkv",
                mkv_format,
                "mpeg4",
                "pcm_s16le"},
        // The encoder writes H.264 with the audio page's sound into AVI itself; AAC there is put in by ffmpeg.
        FileRow{"AviH264Mp3", "mpeg4avi", {"video_format=h264", "audio_codec=mp3lame"}, ".avi", "avi", "h264", "mp3"},
        FileRow{"AviH264Aac", "mpeg4avi", {"video_format=h264", "audio_format=aac"}, ".avi", "avi", "h264", "aac"},
        // A phone's video: its AAC sound copied as it is.
        FileRow{"MkvH264FromMp4CopiedAac",
                "h264mp4",
                {"container=mkv", "video_format=h264", "audio_codec=copy"},
                ".mkv",
                mkv_format,
                "h264",
                "aac"},
        FileRow{"Mp4H265FromMp4CopiedAac",
                "h264mp4",
                {"container=mp4", "video_format=h265", "h26x_preset=ultrafast", "audio_codec=copy"},
                ".mp4",
                mp4_format,
                "hevc",
                "aac"},
        early_sound_mp4,
        FileRow{"MkvH264FromEarlySound",
                "earlysoundmkv",
                {"container=mkv", "video_format=h264", "audio_format=opus"},
                ".mkv",
                mkv_format,
                "h264",
                "opus"},
        // A source without sound gives a file without sound.
        FileRow{"Mp4H264FromSilentSource",
                "silentavi",
                {"container=mp4", "video_format=h264", "audio_format=aac"},
                ".mp4",
                mp4_format,
                "h264",
                ""},
        // Split: the chunks' picture joined, then put in its container with the source's sound.
        in_chunks(mp4_h264_aac, 3),
        FileRow{"SplitMkvH265OpusFromLongGops",
                "h264mp4",
                {"container=mkv", "video_format=h265", "h26x_preset=ultrafast", "audio_format=opus"},
                ".mkv",
                mkv_format,
                "hevc",
                "opus",
                clip_seconds,
                4},
        in_chunks(early_sound_mp4, 3),
        FileRow{"SplitMkvH264Deinterlaced",
                "mpeg4avi",
                {"container=mkv", "video_format=h264", "deinterlace=on", "audio_format=aac"},
                ".mkv",
                mkv_format,
                "h264",
                "aac",
                clip_seconds,
                3},
        // Not muxed: the encoder's H.264 with B-frames in AVI chunks, joined with the audio page's sound.
        FileRow{"SplitAviH264Mp3",
                "mpeg4avi",
                {"video_format=h264", "audio_codec=mp3lame"},
                ".avi",
                "avi",
                "h264",
                "mp3",
                clip_seconds,
                4}),
    ParamName{});

// Every container with every video and every sound it is offered with, whole: the formats page's H.264 and H.265
// (not in AVI), the video page's MPEG-4; AAC, Opus (in MKV only) and the audio page's MP3.
std::vector<FileRow> every_offered_file() {
    struct Container {
        const char* name;
        const char* extension;
        std::string format;
    };
    struct Video {
        const char* name;
        std::vector<std::string> settings;
        const char* codec;
    };
    struct Sound {
        const char* name;
        std::vector<std::string> settings;
        const char* codec;
    };
    const std::vector<Container> containers = {
        {"Avi", ".avi", "avi"}, {"Mp4", ".mp4", mp4_format}, {"Mkv", ".mkv", mkv_format}};
    const std::vector<Video> videos = {{"Mpeg4", {}, "mpeg4"},
                                       {"H264", {"video_format=h264"}, "h264"},
                                       {"H265", {"video_format=h265", "h26x_preset=ultrafast"}, "hevc"}};
    const std::vector<Sound> sounds = {{"Mp3", {"audio_codec=mp3lame"}, "mp3"},
                                       {"Aac", {"audio_format=aac"}, "aac"},
                                       {"Opus", {"audio_format=opus"}, "opus"}};
    std::vector<FileRow> rows;
    for (const Container& container : containers) {
        for (const Video& video : videos) {
            for (const Sound& sound : sounds) {
                const std::string_view codec = sound.codec;
                if ((container.format == "avi" && std::string_view(video.codec) == "hevc") ||
                    (container.format != mkv_format && codec == "opus")) {
                    continue;  // refused: the container cannot hold it as players read it
                }
                std::vector<std::string> settings = {"container=" + std::string(container.extension + 1)};
                settings.insert(settings.end(), video.settings.begin(), video.settings.end());
                settings.insert(settings.end(), sound.settings.begin(), sound.settings.end());
                rows.push_back(FileRow{std::string(container.name) + video.name + sound.name, "mpeg4avi", settings,
                                       container.extension, container.format, video.codec, sound.codec});
            }
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(EveryOffered, TodaysFiles, ::testing::ValuesIn(every_offered_file()), ParamName{});

class CrfSizes : public RealEncoder, public ::testing::WithParamInterface<std::string> {};

// The CRF sets the size all the way up its scale (the file holds the picture alone): the encoder's own limits on
// the quantiser, which x265 would take over its own, stop a CRF above 28 from making a smaller file.
TEST_P(CrfSizes, AHigherCrfMakesASmallerFile) {
    std::vector<long> sizes;
    for (const char* crf : {"30", "42"}) {
        const ProgramRun run = run_cli(encode(numbered_clip(*media, "silentavi"), "out.mkv",
                                              {"container=mkv", "video_format=" + GetParam(), "h26x_preset=ultrafast",
                                               std::string("h26x_crf=") + crf, "audio_format=opus"}),
                                       dir);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        sizes.push_back(static_cast<long>(fs::file_size(dir.file("out.mkv"))));
    }
    EXPECT_LT(sizes[1] * 3, sizes[0] * 2) << sizes[0] << " bytes at CRF 30, " << sizes[1] << " at 42";
}

INSTANTIATE_TEST_SUITE_P(Codecs, CrfSizes, ::testing::Values("h264", "h265"));

struct TrackRow {
    std::string name;
    std::vector<std::string> settings;
    std::string extension;
    std::string sound;  // ffprobe's codec of the file's sound
    double tone_hz;     // the tone of the track asked for
};

class SoundTracks : public RealEncoder, public ::testing::WithParamInterface<TrackRow> {};

// The source's first track is a 440 Hz tone in MP3, its second an 880 Hz tone in AAC.
TEST_P(SoundTracks, WriteTheTrackAskedFor) {
    const TrackRow& row = GetParam();
    const ProgramRun run =
        run_cli(encode(numbered_clip(*media, "twotonesmkv"), "out" + row.extension, row.settings), dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string made = dir.file("out" + row.extension);
    const auto streams = probe_streams(made, dir);
    ASSERT_EQ(streams.count("audio"), 1u);
    EXPECT_EQ(streams.at("audio").codec, row.sound);
    const std::vector<int16_t> samples = sound_samples(made);
    ASSERT_GT(samples.size(), static_cast<size_t>(sample_rate));
    const double asked = tone_power(samples, 0, samples.size(), row.tone_hz);
    const double other = tone_power(samples, 0, samples.size(), row.tone_hz == 440 ? 880 : 440);
    EXPECT_GT(asked, 100 * other);
    EXPECT_EQ(test_support::frame_numbers(made), every_frame());
}

INSTANTIATE_TEST_SUITE_P(
    Tracks, SoundTracks,
    ::testing::Values(
        TrackRow{"FirstInAac", {"container=mp4", "video_format=h264", "audio_format=aac"}, ".mp4", "aac", 440},
        TrackRow{"SecondInAac",
                 {"container=mp4", "video_format=h264", "audio_format=aac", "audio_track=2"},
                 ".mp4",
                 "aac",
                 880},
        TrackRow{"SecondCopied",
                 {"container=mkv", "video_format=h264", "audio_codec=copy", "audio_track=2"},
                 ".mkv",
                 "aac",
                 880},
        // In AVI too: the encoder writes the picture, and ffmpeg the second track as the audio page asks.
        TrackRow{"SecondInAviAsMp3", {"audio_track=2", "audio_codec=mp3lame"}, ".avi", "mp3", 880}),
    ParamName{});

// ffmpeg in place of the real one, first on the PATH, for the mux step's failures the real one does not show;
// ffprobe and mencoder are still the real ones.
class StandInFfmpeg : public RealEncoder {
  protected:
    void use(const std::string& body) {
        fs::create_directory(dir.file("bin"));
        const std::string path = dir.file("bin/ffmpeg");
        test_support::write_file(path, "#!/bin/sh\n" + body);
        fs::permissions(path, fs::perms::owner_all);
    }
    std::vector<std::string> environment() const {
        return {"PATH=" + dir.file("bin") + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin")};
    }
    // The stand-in does `body` in the mux step (the run that writes the MP4 file) and is the real ffmpeg in every
    // other run: a split job's chunks decode the source with it.
    void use_in_mux_step(const std::string& body) {
        use("case \" $* \" in *' -movflags '*)\n" + body + "esac\nexec /usr/bin/ffmpeg \"$@\"\n");
    }
    std::vector<std::string> mp4_job(int chunks = 0) const {
        std::vector<std::string> args = encode(numbered_clip(*media, "mpeg4avi"), "out.mp4",
                                               {"container=mp4", "video_format=h264", "audio_format=aac"});
        if (chunks > 1) {
            args.insert(args.end(), {"--chunks", std::to_string(chunks)});
        }
        return args;
    }
};

// A mux step that exits 0 having written only the start of its file fails the job, and leaves no destination,
// whether the job ran whole or in chunks.
TEST_F(StandInFfmpeg, MuxStepThatWritesTooLittleFailsTheJob) {
    use_in_mux_step(
        "for last; do :; done\nout=${last#file:}\n"
        "printf '\\000\\000\\000\\020ftypisom\\000\\000\\002\\000' > \"$out\"\nexit 0\n");
    for (const int chunks : {0, 3}) {
        const ProgramRun run = run_cli(mp4_job(chunks), dir, environment());
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find("kovrel-cli: pass 2 of 2 failed: out.mp4 is cut short (16 bytes)"), std::string::npos)
            << chunks << " chunks: " << run.err;
        EXPECT_EQ(run.err.find("in 3 chunks side by side") != std::string::npos, chunks == 3) << run.err;
        EXPECT_FALSE(fs::exists(dir.file("out.mp4")));
        EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
    }
}

// A file without the sound asked for is no file the job was to write, whatever the mux step's exit says.
TEST_F(StandInFfmpeg, FileWithoutTheSoundAskedForFailsTheJob) {
    use("skip=\nfor a; do\n  shift\n  if [ \"$skip\" ]; then skip=; continue; fi\n"
        "  if [ \"$a\" = -map ] && [ \"$1\" = '1:a:0?' ]; then skip=1; continue; fi\n"
        "  set -- \"$@\" \"$a\"\ndone\nexec /usr/bin/ffmpeg \"$@\"\n");
    const ProgramRun run = run_cli(mp4_job(), dir, environment());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("kovrel-cli: pass 2 of 2 failed: the file holds h264 video and no sound in an MP4 file, "
                           "not h264 video and aac sound in an MP4 file"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(dir.file("out.mp4")));
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
}

// Ctrl-C in the mux step stops it like any pass: its group ends, and neither the destination nor its staged file
// is left.
TEST_F(StandInFfmpeg, MuxStepIsStoppedLikeAnyPass) {
    use_in_mux_step(std::string(print_encoder_group) + "exec sleep 30\n;;\n");
    const test_support::ScopedEnv path("PATH", environment().front().substr(5));  // the terminal's child inherits it
    for (const int chunks : {0, 3}) {
        std::vector<std::string> args = mp4_job(chunks);
        args.insert(args.begin() + 1, "-v");
        pid_t group = 0;
        const TerminalRun run = interrupt_when_encoding(args, dir, group);
        EXPECT_NE(group, 0) << run.output;
        EXPECT_EQ(run.exit_code, 130) << run.output;
        EXPECT_NE(run.output.find("kovrel-cli: stopped at pass 2 of 2"), std::string::npos)
            << chunks << " chunks: " << run.output;
        EXPECT_EQ(run.output.find("in 3 chunks side by side") != std::string::npos, chunks == 3) << run.output;
        EXPECT_TRUE(running_group_members(group).empty());
        EXPECT_FALSE(fs::exists(dir.file("out.mp4")));
        EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace kovrel::runner::testing
