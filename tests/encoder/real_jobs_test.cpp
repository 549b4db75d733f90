// The settings a user can make, each as a job through kovrel-cli encode with the real mencoder, on small clips and
// a DVD folder made at test time: a job either writes the file asked for (its codecs, and a picture of the size and
// the orientation asked for), or is refused with one line before anything runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "tests/support/cli_process.h"
#include "tests/support/rows.h"

namespace kovrel::runner::testing {
namespace {

using test_support::PrintTo;

enum class Source {
    mono_clip,    // the make-clip clip: 160x120, pcm mono audio
    stereo_clip,  // 160x120 with mp2 stereo audio, so that copying the audio and encoding it to pcm differ
    dvd,          // title 1 of a PAL DVD folder (720x576, ac3 audio): the fixture sets dvd_device to it
};

// How near the picture must be to the one ffmpeg makes from the source's: near enough to be the same picture the
// same way round, or near enough to be made by the same scaler.
enum class Likeness { orientation, scaler };

struct Picture {
    int width = 0;
    int height = 0;
    std::string filters;  // ffmpeg's filters that make the picture asked for from the source's; empty: the same
    Likeness likeness = Likeness::orientation;
};

struct Works {
    std::string video;  // ffprobe's codec name, or the tag of a stream that ffprobe cannot decode
    std::string audio;
    std::optional<Picture> picture;  // none for a video stream without pictures
};

struct Refused {
    std::string setting;  // the setting the refusal names
};

struct JobRow {
    std::string name;
    Source source;
    std::vector<std::string> settings;
    std::variant<Works, Refused> expected;
};

// PSNR of the gray pictures, as measured on these sources: the right way round 42 to 56 dB, any other way round
// at most 14 dB. With vqscale 2, ffmpeg's same scaler scores at least 44 dB, and scalers of another kind at most
// 43.7 (experimental against bicubic); bicubic, lanczos and spline stay within 2 dB of each other, so only the kind
// of scaler shows.
constexpr double right_way_round_db = 30;
constexpr double wrong_way_round_db = 20;
constexpr double same_scaler_db = 42;

// The second picture, not the first: mencoder's reading of a DVD title spoils the title's first picture and brings
// the others one frame late, so the DVD's picture stands still through its first second.
constexpr int compared_frame = 1;

const Picture clip_picture{160, 120, ""};

JobRow works(std::string name, Source source, std::vector<std::string> settings, Works expected) {
    return {std::move(name), source, std::move(settings), std::move(expected)};
}

JobRow refused(std::string name, std::vector<std::string> settings, std::string setting) {
    return {std::move(name), Source::mono_clip, std::move(settings), Refused{std::move(setting)}};
}

// One lavc option on its own in a one-pass mpeg4 job: the fallback's vqscale is switched off.
std::vector<std::string> lavc_alone(const std::string& option, const std::string& value) {
    std::vector<std::string> settings;
    if (option != "vqscale") {
        settings.push_back("vqscale_enabled=0");
    }
    settings.insert(settings.end(), {option + "_enabled=1", option + "=" + value});
    return settings;
}

JobRow lavc_works(const std::string& option, const std::string& value) {
    return works("Lavc_" + option, Source::mono_clip, lavc_alone(option, value), {"mpeg4", "pcm_s16le", clip_picture});
}

JobRow effects(std::string name, std::vector<std::string> settings, Picture picture) {
    settings.insert(settings.begin(), "effects_enabled=1");
    return works(std::move(name), Source::mono_clip, std::move(settings), {"mpeg4", "pcm_s16le", std::move(picture)});
}

std::vector<JobRow> job_rows() {
    std::vector<JobRow> rows = {
        works("VideoFrameno", Source::mono_clip, {"video_codec=0"}, {"FrNo", "pcm_s16le", std::nullopt}),
        works("VideoMpeg4", Source::mono_clip, {"video_codec=1"}, {"mpeg4", "pcm_s16le", clip_picture}),
        works("VideoMsmpeg4", Source::mono_clip, {"video_codec=2"}, {"msmpeg4v3", "pcm_s16le", clip_picture}),

        works("AudioCopy", Source::stereo_clip, {"audio_codec=0"}, {"mpeg4", "mp2", clip_picture}),
        works("AudioPcm", Source::stereo_clip, {"audio_codec=1"}, {"mpeg4", "pcm_s16le", clip_picture}),
        works("AudioMp3Cbr", Source::stereo_clip, {"audio_codec=2", "mp3_type=0", "bitrate=128"},
              {"mpeg4", "mp3", clip_picture}),
        works("AudioMp3Abr", Source::stereo_clip, {"audio_codec=2", "mp3_type=1", "bitrate=128"},
              {"mpeg4", "mp3", clip_picture}),

        works("OnePass", Source::mono_clip, {"autopass=0", "audio_codec=2"}, {"mpeg4", "mp3", clip_picture}),
        works("TwoPassesMpeg4", Source::mono_clip, {"autopass=1"}, {"mpeg4", "pcm_s16le", clip_picture}),
        works("TwoPassesMsmpeg4Mp3", Source::mono_clip, {"video_codec=2", "autopass=1", "audio_codec=2"},
              {"msmpeg4v3", "mp3", clip_picture}),
        // The last two passes take the audio the first one made, not the source's.
        works("ThreePassesMp3", Source::mono_clip, {"autopass=2", "audio_codec=2"}, {"mpeg4", "mp3", clip_picture}),
        works("ThreePassesPcm", Source::stereo_clip, {"autopass=2", "audio_codec=1"},
              {"mpeg4", "pcm_s16le", clip_picture}),

        refused("Lavc_mbqmin", lavc_alone("mbqmin", "3"), "mbqmin"),
        refused("Lavc_mbqmax", lavc_alone("mbqmax", "20"), "mbqmax"),
        refused("Lavc_vrc_buf_size_alone", lavc_alone("vrc_buf_size", "1000"), "vrc_buf_size"),
        works("Lavc_vrc_buf_size_with_vrc_maxrate", Source::mono_clip,
              {"vqscale_enabled=0", "vrc_maxrate_enabled=1", "vrc_maxrate=2000", "vrc_buf_size_enabled=1",
               "vrc_buf_size=1000"},
              {"mpeg4", "pcm_s16le", clip_picture}),

        effects("Crop", {"crop_width=96", "crop_height=64", "crop_x=8", "crop_y=8"}, {96, 64, "crop=96:64:8:8"}),
        effects("Mirror", {"mirror=1"}, {160, 120, "hflip"}),
        effects("Flip", {"flip=1"}, {160, 120, "vflip"}),
        effects("Rotate90", {"rotate=1"}, {120, 160, "transpose=1"}),
        effects("Rotate180", {"rotate=2"}, {160, 120, "hflip,vflip"}),
        effects("Rotate270", {"rotate=3"}, {120, 160, "transpose=2"}),
        effects("AllEffects",
                {"crop_width=128", "crop_height=96", "crop_x=16", "crop_y=8", "scale_x=96", "scale_y=72", "sws=2",
                 "mirror=1", "flip=1", "rotate=1"},
                {72, 96, "crop=128:96:16:8,scale=96:72:flags=bicubic,hflip,vflip,transpose=1"}),

        works("DvdTitle", Source::dvd, {"source_type=1", "dvd_title=0"}, {"mpeg4", "ac3", Picture{720, 576, ""}}),
        works(
            "DvdTitleWithEffects", Source::dvd,
            {"source_type=1", "dvd_title=0", "audio_codec=2", "effects_enabled=1", "crop_width=704", "crop_height=560",
             "crop_x=8", "crop_y=8", "scale_x=352", "scale_y=288", "sws=2", "mirror=1", "rotate=3"},
            {"mpeg4", "mp3", Picture{288, 352, "crop=704:560:8:8,scale=352:288:flags=bicubic,hflip,transpose=2"}}),
    };
    const char* vbr_methods[] = {"cbr", "mt", "rh", "abr", "mtrh"};
    for (int method = 0; method < 5; ++method) {
        rows.push_back(works(std::string("AudioMp3Vbr_") + vbr_methods[method], Source::stereo_clip,
                             {"audio_codec=2", "mp3_type=2", "vbr_method=" + std::to_string(method)},
                             {"mpeg4", "mp3", clip_picture}));
    }
    const std::vector<std::pair<std::string, std::string>> lavc_values = {
        {"vqmin", "3"},           {"vqscale", "5"},      {"vqmax", "10"},       {"vqdiff", "5"},
        {"vmax_b_frames", "2"},   {"vhq", "1"},          {"v4mv", "1"},         {"keyint", "25"},
        {"vpass", "1"},           {"vbitrate", "300"},   {"vratetol", "1000"},  {"vrc_minrate", "200"},
        {"vrc_maxrate", "2000"},  {"vb_qfactor", "1.5"}, {"vi_qfactor", "1.0"}, {"vb_qoffset", "1.0"},
        {"vi_qoffset", "0.5"},    {"vqblur", "0.3"},     {"vqcomp", "0.7"},     {"vrc_eq", "tex^qComp"},
        {"vrc_init_cplx", "300"},
    };
    for (const auto& [option, value] : lavc_values) {
        rows.push_back(lavc_works(option, value));
    }
    // Today's libavcodec has kept three of the six motion estimation methods.
    const char* vme_methods[] = {"none", "ME_FULL", "ME_LOG", "ME_PHODS", "ME_EPZS", "ME_X1"};
    for (int method = 0; method < 6; ++method) {
        const std::string name = std::string("Vme_") + vme_methods[method];
        const std::vector<std::string> settings = lavc_alone("vme", std::to_string(method));
        const bool kept = method == 0 || method >= 4;
        rows.push_back(kept ? works(name, Source::mono_clip, settings, {"mpeg4", "pcm_s16le", clip_picture})
                            : refused(name, settings, "vme"));
    }
    // Each scaler Kovrel offers, by the name of the same method in ffmpeg's scale filter; a downscale shows them
    // apart best. vqscale 2 keeps the encoder's own loss below the scalers' differences.
    const char* scalers[] = {"fast_bilinear", "bilinear", "bicubic", "neighbor", "bicublin",
                             "gauss",         "sinc",     "lanczos", "spline"};
    for (int sws = 0; sws < 9; ++sws) {
        rows.push_back(effects(std::string("Scale_") + scalers[sws],
                               {"vqscale=2", "scale_x=112", "scale_y=84", "sws=" + std::to_string(sws)},
                               {112, 84, std::string("scale=112:84:flags=") + scalers[sws], Likeness::scaler}));
    }
    return rows;
}

// The row's name in place of its bytes, in the names ctest shows.
std::vector<std::string> cli_args(const std::string& verb, const std::vector<std::string>& settings) {
    std::vector<std::string> args = {verb, "--set", "destfile=out.avi"};
    for (const std::string& setting : settings) {
        args.insert(args.end(), {"--set", setting});
    }
    return args;
}

double psnr_db(const std::string& a, const std::string& b) {
    if (a.empty() || a.size() != b.size()) {
        return 0;
    }
    double squares = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double difference = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
        squares += difference * difference;
    }
    if (squares == 0) {
        return std::numeric_limits<double>::infinity();
    }
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / squares);
}

// The last lines of an encoder's output, enough to show why it failed.
std::string last_lines(const std::string& text) {
    const std::vector<std::string> lines = terminal_lines(text);
    std::string tail;
    for (size_t i = lines.size() > 15 ? lines.size() - 15 : 0; i < lines.size(); ++i) {
        tail += lines[i] + "\n";
    }
    return tail;
}

// A command line split at its spaces.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> split;
    for (size_t start = 0; start < line.size();) {
        const size_t end = std::min(line.find(' ', start), line.size());
        split.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return split;
}

class JobMedia : public RealEncoder {
  protected:
    static std::string stereo_clip() {
        const std::string path = media->file("stereo.avi");
        if (!std::filesystem::exists(path)) {
            std::vector<std::string> args = words(
                "/usr/bin/ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=160x120:rate=25 "
                "-f lavfi -i sine=frequency=440 -f lavfi -i sine=frequency=660 "
                "-filter_complex [1:a][2:a]amerge=inputs=2[a] -map 0:v -map [a] "
                "-t 2 -c:v mpeg4 -q:v 3 -c:a mp2 -b:a 192k -y");
            args.push_back(path);
            const ProgramRun made = run_program(args, *media);
            EXPECT_EQ(made.exit_code, 0) << made.err;
        }
        return path;
    }

    // A DVD folder as an authoring program writes it, holding one title of two seconds.
    static std::string dvd_folder() {
        const std::string folder = media->file("dvd");
        if (!std::filesystem::exists(folder)) {
            const std::string title = media->file("title.mpg");
            // One new picture a second (see compared_frame).
            std::vector<std::string> args = words(
                "/usr/bin/ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=720x576:rate=1 "
                "-f lavfi -i sine=frequency=440 -ac 2 -t 2 -target pal-dvd -y");
            args.push_back(title);
            const ProgramRun made = run_program(args, *media);
            EXPECT_EQ(made.exit_code, 0) << made.err;
            const std::vector<std::string> pal = {"VIDEO_FORMAT=PAL"};
            const ProgramRun titled = run_program({"/usr/bin/dvdauthor", "-o", folder, "-t", title}, *media, pal);
            EXPECT_EQ(titled.exit_code, 0) << titled.err;
            const ProgramRun listed = run_program({"/usr/bin/dvdauthor", "-o", folder, "-T"}, *media, pal);
            EXPECT_EQ(listed.exit_code, 0) << listed.err;
        }
        return folder;
    }

    // The source's file, or for a DVD its folder.
    static std::string source_path(Source source) {
        switch (source) {
            case Source::mono_clip:
                return clip(2);
            case Source::stereo_clip:
                return stereo_clip();
            case Source::dvd:
                return dvd_folder();
        }
        return {};
    }

    static std::string source_setting(Source source) {
        return (source == Source::dvd ? "dvd_device=" : "srcfile=") + source_path(source);
    }

    // The file that holds the source's pictures.
    static std::string source_video(Source source) {
        return source_path(source) + (source == Source::dvd ? "/VIDEO_TS/VTS_01_1.VOB" : "");
    }

    // The gray picture of frame compared_frame of a video, after ffmpeg's `filters`.
    std::string gray_picture(const std::string& video, const std::string& filters) const {
        const std::string chain =
            "select=eq(n\\," + std::to_string(compared_frame) + ")" + (filters.empty() ? "" : "," + filters);
        return run_program({"/usr/bin/ffmpeg", "-v", "error", "-i", video, "-vf", chain, "-frames:v", "1", "-f",
                            "rawvideo", "-pix_fmt", "gray", "-"},
                           dir)
            .out;
    }

    void expect_picture(Source source, const Picture& picture, const StreamFacts& video) const {
        ASSERT_EQ(video.width, picture.width);
        ASSERT_EQ(video.height, picture.height);
        const std::string made = gray_picture(dir.file("out.avi"), "");
        ASSERT_EQ(made.size(), static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
        const double right_db = psnr_db(made, gray_picture(source_video(source), picture.filters));
        EXPECT_GT(right_db, picture.likeness == Likeness::scaler ? same_scaler_db : right_way_round_db)
            << "against ffmpeg's " << picture.filters;
        // The other ways round that keep the size: mirrored, upside down, and both (turned half a turn).
        for (const char* turn : {"hflip", "vflip", "hflip,vflip"}) {
            const std::string wrong = picture.filters.empty() ? turn : picture.filters + "," + turn;
            EXPECT_LT(psnr_db(made, gray_picture(source_video(source), wrong)), wrong_way_round_db)
                << "the picture is as ffmpeg's " << wrong << " makes it";
        }
    }
};

class UserJobs : public JobMedia, public ::testing::WithParamInterface<JobRow> {};

TEST_P(UserJobs, WriteTheFileAskedForOrAreRefused) {
    const JobRow& row = GetParam();
    std::vector<std::string> settings = {source_setting(row.source)};
    settings.insert(settings.end(), row.settings.begin(), row.settings.end());
    // The job's own folder goes where these say.
    const std::string job_folders = dir.file("tmp");
    std::filesystem::create_directory(job_folders);
    const std::vector<std::string> environment = {"TMPDIR=" + job_folders, "XDG_RUNTIME_DIR=" + job_folders};
    SCOPED_TRACE("the job's command lines:\n" + run_cli(cli_args("commands", settings), dir, environment).out);
    const ProgramRun run = run_cli(cli_args("encode", settings), dir, environment);
    const std::vector<std::string> err = terminal_lines(run.err);
    const bool written = std::filesystem::exists(dir.file("out.avi"));

    if (const Works* expected = std::get_if<Works>(&row.expected)) {
        EXPECT_EQ(run.exit_code, 0) << last_lines(run.out) << run.err;
        EXPECT_TRUE(!err.empty() && err.back().starts_with("kovrel-cli: done: out.avi (")) << run.err;
        ASSERT_TRUE(written);
        const auto streams = probe_streams(dir.file("out.avi"), dir);
        ASSERT_EQ(streams.count("video"), 1u);
        ASSERT_EQ(streams.count("audio"), 1u);
        const StreamFacts& video = streams.at("video");
        // ffprobe has no decoder for mencoder's frameno stream, only its tag.
        EXPECT_EQ(video.codec == "unknown" ? video.tag : video.codec, expected->video);
        EXPECT_EQ(streams.at("audio").codec, expected->audio);
        if (expected->picture) {
            expect_picture(row.source, *expected->picture, video);
        }
    } else {
        const Refused& refusal = std::get<Refused>(row.expected);
        EXPECT_EQ(run.exit_code, 1);
        ASSERT_EQ(err.size(), 1u) << run.err;
        EXPECT_TRUE(err[0].starts_with("kovrel-cli: ")) << err[0];
        EXPECT_NE(err[0].find(refusal.setting), std::string::npos) << err[0];
        EXPECT_EQ(run.out, "");  // where the encoder's own output would be
        EXPECT_FALSE(written);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("frameno.avi")));
    for (const auto& entry : std::filesystem::directory_iterator(job_folders)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("kovrel-job-")) << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, UserJobs, ::testing::ValuesIn(job_rows()), ParamName{});

struct BitrateRow {
    std::string name;
    std::vector<std::string> settings;
    long bits_per_second;
    double tolerance;  // a fraction of bits_per_second
};

class Mp3Bitrates : public JobMedia, public ::testing::WithParamInterface<BitrateRow> {};

TEST_P(Mp3Bitrates, DeliverTheBitrateAskedFor) {
    std::vector<std::string> settings = {source_setting(Source::stereo_clip), "audio_codec=2"};
    settings.insert(settings.end(), GetParam().settings.begin(), GetParam().settings.end());
    const ProgramRun run = run_cli(cli_args("encode", settings), dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto streams = probe_streams(dir.file("out.avi"), dir);
    ASSERT_EQ(streams.count("audio"), 1u);
    EXPECT_NEAR(static_cast<double>(streams.at("audio").bit_rate), static_cast<double>(GetParam().bits_per_second),
                GetParam().tolerance * static_cast<double>(GetParam().bits_per_second));
}

// LAME's ABR falls a little short on a steady tone: measured 2 to 6 % below, from 96 to 256 kbit/s.
INSTANTIATE_TEST_SUITE_P(Mp3, Mp3Bitrates,
                         ::testing::Values(BitrateRow{"Cbr", {"mp3_type=0", "bitrate=192"}, 192000, 0},
                                           BitrateRow{"Abr", {"mp3_type=1", "bitrate=128"}, 128000, 0.1}),
                         ParamName{});

// The video frames of a media file, as ffprobe counts them.
std::string video_packets(const std::string& path, const TempDir& dir) {
    return run_program({"/usr/bin/ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                        "stream=nb_read_packets", "-of", "csv=p=0", path},
                       dir)
        .out;
}

// A local file whose path the encoder would read as a URL (a folder named "http:" in the working folder, or deeper)
// is read as the file, in a whole job and in a split job's audio part: the job is done from the clip's frames, and
// nothing is asked of the network.
TEST_F(JobMedia, ALocalPathThatReadsAsAUrlIsReadAsTheFile) {
    struct UrlRow {
        std::string folder;
        std::vector<std::string> args;  // after the settings
    };
    const std::vector<UrlRow> rows = {
        {"http:", {}}, {"ftp:", {}}, {"dvd:", {}}, {"clips/http:", {}}, {"split/http:", {"--chunks", "2"}}};
    for (const auto& [folder, args] : rows) {
        SCOPED_TRACE(folder);
        const std::string given = folder + "//127.0.0.1:9/c.avi";
        const std::filesystem::path placed = dir.path() / folder / "127.0.0.1:9" / "c.avi";
        std::filesystem::create_directories(placed.parent_path());
        std::filesystem::copy_file(clip(2), placed);
        const std::string clip_bytes = read_file(placed.string());
        std::filesystem::remove(dir.file("out.avi"));

        std::vector<std::string> job = job_args(given, {});
        job.insert(job.end(), args.begin(), args.end());
        const ProgramRun run = run_cli(job, dir);
        const std::vector<std::string> err = terminal_lines(run.err);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(!err.empty() && err.back().starts_with("kovrel-cli: done: out.avi (")) << run.err;
        // The encoder was given the file, not the URL.
        EXPECT_NE(run.err.find("\"./" + folder + "/127.0.0.1:9/c.avi\""), std::string::npos) << run.err;
        ASSERT_TRUE(std::filesystem::exists(dir.file("out.avi")));
        const std::string frames = video_packets(placed.string(), dir);
        EXPECT_NE(frames, "");
        EXPECT_EQ(video_packets(dir.file("out.avi"), dir), frames);
        EXPECT_EQ(read_file(placed.string()), clip_bytes);
        // Nothing beside the job's own files.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "out.avi" || name == "config" || name == ".out" || name == ".err" ||
                        name.ends_with(":") || name == "clips" || name == "split")
                << name;
        }
    }
}

}  // namespace
}  // namespace kovrel::runner::testing
