// Jobs that must not begin, through kovrel-cli with the real mencoder and ffprobe: a destination that is the source
// under some name, a path longer than its field holds, a folder that cannot be written, a source that is not
// video, a destination named for another container than the one asked for, what today's files cannot hold, the
// built-in values. Each is refused in one line, and leaves every file
// as it was.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "runner/encoder_probe.h"
#include "runner/job_facts.h"
#include "tests/support/cli_process.h"
#include "tests/support/rows.h"
#include "tests/support/scoped_env.h"

namespace kovrel::runner::testing {
namespace {

namespace fs = std::filesystem;

using test_support::PrintTo;

// A folder name of 250 bytes: two of them and a file name make a path longer than a path field holds.
const std::string long_name(250, 'd');

// What each entry of a folder is: its kind, size, inode and modification time. Two equal states mean that nothing
// was written, replaced, made or removed.
using EntryState = std::tuple<unsigned, int64_t, uint64_t, int64_t, int64_t>;

std::map<std::string, EntryState> folder_state(const TempDir& dir) {
    std::map<std::string, EntryState> state;
    for (auto entry = fs::recursive_directory_iterator(dir.path()); entry != fs::recursive_directory_iterator();
         ++entry) {
        const std::string name = fs::relative(entry->path(), dir.path()).string();
        // kovrel-cli's own output, and the settings and cache folder of the test's user.
        if (name == ".out" || name == ".err" || name == "config") {
            entry.disable_recursion_pending();
            continue;
        }
        struct stat status {};
        if (::lstat(entry->path().c_str(), &status) == 0) {
            state[name] = {status.st_mode, status.st_size, status.st_ino, status.st_mtim.tv_sec,
                           status.st_mtim.tv_nsec};
        }
    }
    return state;
}

// A sound of a second, made by ffmpeg: a media file with no video in it.
void make_sound(const TempDir& dir, const std::string& name) {
    const ProgramRun made = run_program(
        {"/usr/bin/ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "sine", "-t", "1", "-y", dir.file(name)}, dir);
    ASSERT_EQ(made.exit_code, 0) << made.err;
}

// Two seconds of H.264 with AAC sound in MP4, made by ffmpeg.
void make_phone_video(const TempDir& dir, const std::string& name) {
    const ProgramRun made =
        run_program({"/usr/bin/ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f",
                     "lavfi", "-i", "sine", "-t", "2", "-c:v", "libx264", "-c:a", "aac", "-y", dir.file(name)},
                    dir);
    ASSERT_EQ(made.exit_code, 0) << made.err;
}

// How a folder is made one that the job cannot write in.
enum class Folder { as_it_is, read_only };

class Refusals : public RealEncoder {
  protected:
    void SetUp() override { fs::copy_file(clip(1), dir.file("clip.avi")); }

    // Runs kovrel-cli with `args`; with `read_only`, the folder "ro" is mounted again read-only in a user and
    // mount namespace of kovrel-cli's own, where even root may not write in it. False when that cannot be done.
    bool run(std::vector<std::string> args, Folder folder, ProgramRun& run) const {
        if (folder == Folder::as_it_is) {
            run = run_cli(std::move(args), dir);
            return true;
        }
        if (run_program({"/usr/bin/unshare", "-r", "-m", "/bin/true"}, dir).exit_code == 0) {
            std::vector<std::string> argv = {"/usr/bin/unshare",
                                             "-r",
                                             "-m",
                                             "/bin/sh",
                                             "-c",
                                             "mount -o bind,ro \"$1\" \"$1\" && shift && exec \"$@\"",
                                             "sh",
                                             "ro",
                                             KOVREL_CLI_PATH};
            argv.insert(argv.end(), args.begin(), args.end());
            run = run_program(argv, dir);
            return true;
        }
        if (::geteuid() == 0) {
            return false;  // root writes in any folder its rights forbid
        }
        fs::permissions(dir.file("ro"), fs::perms::owner_read | fs::perms::owner_exec);
        run = run_cli(std::move(args), dir);
        return true;
    }
};

struct RefusalRow {
    std::string name;
    std::vector<std::string> args;  // after "encode"; the test's folder holds clip.avi, a clip of a second
    std::function<void(const TempDir&)> prepare;
    Folder folder;
    int exit_code;
    std::string line;  // the one line on standard error
};

class EncodeRefused : public Refusals, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(EncodeRefused, SaysWhyInOneLineAndTouchesNoFile) {
    const RefusalRow& row = GetParam();
    if (row.prepare) {
        row.prepare(dir);
    }
    const std::map<std::string, EntryState> before = folder_state(dir);
    ASSERT_EQ(before.count("clip.avi"), 1u);
    std::vector<std::string> args = row.args;
    args.insert(args.begin(), "encode");
    ProgramRun ran;
    if (!run(args, row.folder, ran)) {
        GTEST_SKIP() << "no read-only folder can be made here: no user and mount namespace, and the test runs as root";
    }
    EXPECT_EQ(ran.exit_code, row.exit_code) << ran.err;
    EXPECT_EQ(ran.err, "kovrel-cli: " + row.line + "\n");
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(folder_state(dir), before);
}

std::vector<std::string> sets(const std::vector<std::string>& settings) {
    std::vector<std::string> args;
    for (const std::string& setting : settings) {
        args.insert(args.end(), {"--set", setting});
    }
    return args;
}

std::vector<std::string> plus(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

const std::string is_the_source = "the destination \"clip.avi\" is the source file: give another destination";

// A destination named for another container than the one asked for (formats_test writes the MP4 file a .mp4
// names when the container is mp4).
std::string other_kind(const std::string& destination, const std::string& container) {
    return "the destination \"" + destination +
           "\" names another kind of file: the container is avi, so name the destination .avi, or give --set "
           "container=" +
           container;
}

// Two seconds of video with two sound tracks, made by ffmpeg.
void make_two_tracks(const TempDir& dir, const std::string& name) {
    const ProgramRun made = run_program({"/usr/bin/ffmpeg",
                                         "-loglevel",
                                         "error",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "testsrc=size=160x120:rate=25",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "sine",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "sine=frequency=880",
                                         "-t",
                                         "2",
                                         "-map",
                                         "0",
                                         "-map",
                                         "1",
                                         "-map",
                                         "2",
                                         "-c:v",
                                         "mpeg4",
                                         "-c:a",
                                         "mp2",
                                         "-y",
                                         dir.file(name)},
                                        dir);
    ASSERT_EQ(made.exit_code, 0) << made.err;
}

std::string not_a_file(const std::string& destination) {
    return "the destination \"" + destination +
           "\" is not a file (a folder, a pipe or a device): give a new name or a file to write over";
}

const std::string frameno_unusable =
    "frameno.avi here is not a file Kovrel can use: remove it, or run the job from another folder";

// The path that would have been cut names a file in a folder that is there, so a cut would have been written.
const std::string long_destination = long_name + "/" + std::string(300, 'x') + ".avi";
const std::string long_source = long_name + "/" + long_name + "/clip.avi";

INSTANTIATE_TEST_SUITE_P(
    Jobs, EncodeRefused,
    ::testing::Values(
        RefusalRow{"DestinationIsTheSource",
                   sets({"srcfile=clip.avi", "destfile=clip.avi"}),
                   {},
                   Folder::as_it_is,
                   1,
                   is_the_source},
        RefusalRow{"DestinationIsTheSourceInTwoPasses",
                   sets({"srcfile=clip.avi", "destfile=clip.avi", "autopass=1"}),
                   {},
                   Folder::as_it_is,
                   1,
                   is_the_source},
        RefusalRow{"DestinationIsTheSourceInChunks",
                   plus({"--chunks", "3"}, sets({"srcfile=clip.avi", "destfile=clip.avi"})),
                   {},
                   Folder::as_it_is,
                   1,
                   is_the_source},
        RefusalRow{"DestinationIsAHardLinkOfTheSource", sets({"srcfile=clip.avi", "destfile=again.avi"}),
                   [](const TempDir& d) { fs::create_hard_link(d.file("clip.avi"), d.file("again.avi")); },
                   Folder::as_it_is, 1, "the destination \"again.avi\" is the source file: give another destination"},
        RefusalRow{"DestinationIsASymbolicLinkToTheSource", sets({"srcfile=clip.avi", "destfile=sub/link.avi"}),
                   [](const TempDir& d) {
                       fs::create_directory(d.file("sub"));
                       fs::create_symlink("../clip.avi", d.file("sub/link.avi"));
                   },
                   Folder::as_it_is, 1,
                   "the destination \"sub/link.avi\" is the source file: give another destination"},
        // Its name could only be taken by removing what is there, which is not Kovrel's to remove.
        RefusalRow{"DestinationIsAFolder", sets({"srcfile=clip.avi", "destfile=out.avi"}),
                   [](const TempDir& d) { fs::create_directory(d.file("out.avi")); }, Folder::as_it_is, 1,
                   not_a_file("out.avi")},
        RefusalRow{"DestinationIsAFifo", sets({"srcfile=clip.avi", "destfile=out.avi"}),
                   [](const TempDir& d) { ASSERT_EQ(::mkfifo(d.file("out.avi").c_str(), 0600), 0); }, Folder::as_it_is,
                   1, not_a_file("out.avi")},
        RefusalRow{"DestinationLongerThanItsField", sets({"srcfile=clip.avi", "destfile=" + long_destination}),
                   [](const TempDir& d) { fs::create_directory(d.file(long_name)); }, Folder::as_it_is, 2,
                   "--set destfile: the value is 555 bytes, longer than the 501 bytes destfile holds: use a shorter "
                   "path (kovrel-cli --help explains the usage)"},
        RefusalRow{"SourceLongerThanItsField", sets({"srcfile=" + long_source, "destfile=out.avi"}),
                   [](const TempDir& d) {
                       fs::create_directories(d.file(long_name + "/" + long_name));
                       fs::copy_file(d.file("clip.avi"), d.file(long_source));
                   },
                   Folder::as_it_is, 2,
                   "--set srcfile: the value is 510 bytes, longer than the 501 bytes srcfile holds: use a shorter "
                   "path (kovrel-cli --help explains the usage)"},
        RefusalRow{"ReadOnlyDestinationFolder", sets({"srcfile=clip.avi", "destfile=ro/out.avi"}),
                   [](const TempDir& d) { fs::create_directory(d.file("ro")); }, Folder::read_only, 1,
                   "cannot write in \"ro\", the folder of the destination: give a destination in a folder you can "
                   "write in"},
        RefusalRow{"SourceIsText", sets({"srcfile=notes.txt", "destfile=out.avi"}),
                   [](const TempDir& d) { test_support::write_file(d.file("notes.txt"), "a list of clips\n"); },
                   Folder::as_it_is, 1,
                   "the source file \"notes.txt\" holds no video that ffprobe can read: give a video file"},
        // A media file ffprobe reads whole, with no video in it.
        RefusalRow{"SourceIsSoundAlone", sets({"srcfile=tone.wav", "destfile=out.avi"}),
                   [](const TempDir& d) { make_sound(d, "tone.wav"); }, Folder::as_it_is, 1,
                   "the source file \"tone.wav\" holds no video that ffprobe can read: give a video file"},
        // A phone's video: H.264 with AAC sound, which the built-in settings would copy.
        RefusalRow{"AacSoundCopied", sets({"srcfile=phone.mp4", "destfile=out.avi", "audio_codec=copy"}),
                   [](const TempDir& d) { make_phone_video(d, "phone.mp4"); }, Folder::as_it_is, 1,
                   "the source's sound is aac, which the encoder cannot copy into an AVI file: give --set "
                   "audio_codec=mp3lame"},
        RefusalRow{"DestinationMp4",
                   sets({"srcfile=clip.avi", "destfile=want.mp4"}),
                   {},
                   Folder::as_it_is,
                   1,
                   other_kind("want.mp4", "mp4")},
        RefusalRow{"DestinationMkv",
                   sets({"srcfile=clip.avi", "destfile=want.mkv"}),
                   {},
                   Folder::as_it_is,
                   1,
                   other_kind("want.mkv", "mkv")},
        RefusalRow{"DestinationAviForMkv",
                   sets({"srcfile=clip.avi", "destfile=want.avi", "container=mkv"}),
                   {},
                   Folder::as_it_is,
                   1,
                   "the destination \"want.avi\" names another kind of file: the container is mkv, so name the "
                   "destination .mkv, or give --set container=avi"},
        // What ffprobe tells of the source: its two sound tracks, and the PCM sound an MP4 file cannot hold.
        RefusalRow{"SoundTrackBeyondTheSources",
                   sets({"srcfile=two.mkv", "destfile=out.mkv", "container=mkv", "audio_track=3"}),
                   [](const TempDir& d) { make_two_tracks(d, "two.mkv"); }, Folder::as_it_is, 1,
                   "the source has 2 sound tracks: give --set audio_track=1 or 2"},
        RefusalRow{"PcmCopiedIntoMp4",
                   sets({"srcfile=clip.avi", "destfile=out.mp4", "container=mp4", "audio_codec=copy"}),
                   {},
                   Folder::as_it_is,
                   1,
                   "audio_format audio page copies the source's sound, pcm_s16le, which an MP4 file cannot hold: give "
                   "--set audio_format=aac"},
        RefusalRow{"OpusInMp4",
                   sets({"srcfile=clip.avi", "destfile=out.mp4", "container=mp4", "audio_format=opus"}),
                   {},
                   Folder::as_it_is,
                   1,
                   "audio_format opus goes into an MKV file only: give --set container=mkv or --set audio_format=aac"},
        RefusalRow{"H265InAvi",
                   sets({"srcfile=clip.avi", "destfile=out.avi", "video_format=h265"}),
                   {},
                   Folder::as_it_is,
                   1,
                   "video_format h265 cannot be read back from an AVI file: give --set container=mp4 or --set "
                   "container=mkv"},
        RefusalRow{"FormatsWithTheClassicForms",
                   plus({"--forms", "classic"},
                        sets({"srcfile=clip.avi", "destfile=out.mkv", "container=mkv", "video_format=h264"})),
                   {},
                   Folder::as_it_is,
                   1,
                   "container mkv needs today's mencoder, and this one takes the classic forms: give --set "
                   "container=avi"},
        // The built-in source is refused even where a video of that name is there.
        RefusalRow{"BuiltInSource",
                   {},
                   [](const TempDir& d) { fs::copy_file(d.file("clip.avi"), d.file("srcfile")); },
                   Folder::as_it_is,
                   1,
                   "no source file is chosen: give it with --set srcfile=FILE"},
        // A three-pass job of the classic forms writes frameno.avi where it runs, then removes it: what is there
        // under that name and is not a regular file is left as it is, and so is what a link points at.
        RefusalRow{"FramenoHereIsASymbolicLink",
                   plus({"--forms", "classic"}, sets({"srcfile=clip.avi", "destfile=out.avi", "autopass=2"})),
                   [](const TempDir& d) {
                       test_support::write_file(d.file("notes.txt"), "kept as it is\n");
                       fs::create_symlink("notes.txt", d.file("frameno.avi"));
                   },
                   Folder::as_it_is, 1, frameno_unusable},
        RefusalRow{"FramenoHereIsAFolder",
                   plus({"--forms", "classic"}, sets({"srcfile=clip.avi", "destfile=out.avi", "autopass=2"})),
                   [](const TempDir& d) { fs::create_directory(d.file("frameno.avi")); }, Folder::as_it_is, 1,
                   frameno_unusable},
        RefusalRow{"BuiltInDestination",
                   sets({"srcfile=clip.avi"}),
                   {},
                   Folder::as_it_is,
                   1,
                   "no destination is chosen: give it with --set destfile=FILE.avi"}),
    ParamName{});

struct BatchRow {
    std::string name;
    std::vector<std::string> args;  // after "batch"
    std::function<void(const TempDir&)> prepare;
    std::string line;  // the first line on standard error
};

class BatchRefused : public Refusals, public ::testing::WithParamInterface<BatchRow> {};

TEST_P(BatchRefused, StartsNoJobAndTouchesNoFile) {
    fs::create_directory(dir.file("out"));
    GetParam().prepare(dir);
    const std::map<std::string, EntryState> before = folder_state(dir);
    std::vector<std::string> args = GetParam().args;
    args.insert(args.begin(), "batch");
    const ProgramRun ran = run_cli(args, dir);
    EXPECT_EQ(ran.exit_code, 1) << ran.err;
    const std::vector<std::string> lines = terminal_lines(ran.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "kovrel-cli: " + GetParam().line) << ran.err;
    EXPECT_EQ(lines.back(), "kovrel-cli: the batch was refused: no job was started");
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(folder_state(dir), before);
}

INSTANTIATE_TEST_SUITE_P(
    Batches, BatchRefused,
    ::testing::Values(
        // ln src.mpg src.avi: the default destination of src.mpg is src.mpg itself.
        BatchRow{"DestinationIsAHardLinkOfItsSource",
                 {"src.mpg"},
                 [](const TempDir& d) {
                     fs::rename(d.file("clip.avi"), d.file("src.mpg"));
                     fs::create_hard_link(d.file("src.mpg"), d.file("src.avi"));
                 },
                 "src.mpg would be written over: its destination src.avi is another name of the same file"},
        BatchRow{"DestinationLongerThanItsField",
                 {"--dest", long_name + "/" + std::string(300, 'x') + "{stem}.avi", "clip.avi"},
                 [](const TempDir& d) { fs::create_directory(d.file(long_name)); },
                 "the destination of clip.avi is 559 bytes, longer than the 501 bytes destfile holds: use a shorter "
                 "--dest PATTERN"},
        BatchRow{"DestinationIsAHardLinkOfAnotherJobsSource",
                 {"--dest", "out/{stem}.avi", "a.mpg", "b.avi"},
                 [](const TempDir& d) {
                     fs::copy_file(d.file("clip.avi"), d.file("a.mpg"));
                     fs::rename(d.file("clip.avi"), d.file("b.avi"));
                     fs::create_hard_link(d.file("b.avi"), d.file("out/a.avi"));
                 },
                 "out/a.avi, the destination of a.mpg, is another name of the source b.avi"}),
    ParamName{});

struct FactsRow {
    std::string name;
    std::string source;  // in the test's folder, as `prepare` leaves it
    std::string destination;
    std::vector<std::string> other_sources;
    std::function<void(const TempDir&)> prepare;
    bool without_ffprobe;
    core::JobFacts::SourceVideo video;
    bool is_source;
    std::string is_source_of;
};

class GatheredFacts : public Refusals, public ::testing::WithParamInterface<FactsRow> {};

// What the end-to-end runs cannot show: a pipe as the source, ffprobe not installed, and the sources of other jobs.
TEST_P(GatheredFacts, TellWhatTheFilesAre) {
    const FactsRow& row = GetParam();
    if (row.prepare) {
        row.prepare(dir);
    }
    const auto in_dir = [this](const std::string& name) { return name.empty() ? name : dir.file(name); };
    core::EncodeSettings settings;
    settings.srcfile = in_dir(row.source);
    settings.destfile = in_dir(row.destination);
    std::vector<std::string> others;
    for (const std::string& other : row.other_sources) {
        others.push_back(in_dir(other));
    }
    // A pipe with bytes in it, and a writer that keeps it open: ffprobe, if asked, would take them and wait for more.
    const std::string pipe_bytes = "the first bytes of a stream";
    int pipe_fd = -1;
    if (row.source == "pipe.avi") {
        ASSERT_EQ(::mkfifo(settings.srcfile.c_str(), 0600), 0);
        pipe_fd = ::open(settings.srcfile.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(pipe_fd, 0);
        ASSERT_EQ(::write(pipe_fd, pipe_bytes.data(), pipe_bytes.size()), static_cast<ssize_t>(pipe_bytes.size()));
    }
    fs::create_directory(dir.file("no-tools"));
    std::optional<test_support::ScopedEnv> path;
    if (row.without_ffprobe) {
        path.emplace("PATH", dir.file("no-tools"));
    }
    const EncoderInfo encoder{core::EncoderFound::runs, core::EncoderForms::current, "/usr/bin/mencoder"};
    const core::JobFacts facts = gather_job_facts(settings, encoder, others);
    EXPECT_EQ(facts.source_video, row.video);
    EXPECT_EQ(facts.destination_is_source, row.is_source);
    EXPECT_EQ(facts.destination_is_source_of, in_dir(row.is_source_of));
    if (pipe_fd >= 0) {
        int left = 0;
        EXPECT_EQ(::ioctl(pipe_fd, FIONREAD, &left), 0);
        EXPECT_EQ(left, static_cast<int>(pipe_bytes.size()));
        ::close(pipe_fd);
    }
}

// The facts a muxed job needs: every sound track with its channels and language, where the sound starts against
// the picture, the ffmpeg that puts them in, and whether the source can be read again for its sound.
TEST_F(Refusals, SoundTracksAndFfmpegAreLearnedFromTheMachine) {
    const ProgramRun made = run_program({"/usr/bin/ffmpeg",
                                         "-loglevel",
                                         "error",
                                         "-itsoffset",
                                         "0.5",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "testsrc=size=64x48:rate=25",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "sine",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "sine=frequency=880",
                                         "-t",
                                         "1",
                                         "-map",
                                         "0",
                                         "-map",
                                         "1",
                                         "-map",
                                         "2",
                                         "-ac:a:1",
                                         "2",
                                         "-c:v",
                                         "mpeg4",
                                         "-c:a:0",
                                         "mp2",
                                         "-c:a:1",
                                         "aac",
                                         "-metadata:s:a:1",
                                         "language=fra",
                                         "-y",
                                         dir.file("two.mkv")},
                                        dir);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    core::EncodeSettings settings;
    settings.srcfile = dir.file("two.mkv");
    settings.destfile = dir.file("out.mkv");
    const EncoderInfo encoder{core::EncoderFound::runs, core::EncoderForms::current, "/usr/bin/mencoder"};
    const core::JobFacts facts = gather_job_facts(settings, encoder);
    EXPECT_TRUE(facts.sound_tracks_known);
    EXPECT_EQ(facts.sound_tracks, (std::vector<core::SoundTrack>{{"mp2", 1, ""}, {"aac", 2, "fra"}}));
    EXPECT_EQ(facts.ffmpeg, "/usr/bin/ffmpeg");
    EXPECT_TRUE(facts.source_regular_file);
    // The picture starts half a second after the sound, which a muxed job moves back by as much.
    EXPECT_NEAR(facts.sound_offset_s, -0.5, 0.05);

    // A pipe is not asked about, and cannot be read twice.
    settings.srcfile = dir.file("pipe.avi");
    ASSERT_EQ(::mkfifo(settings.srcfile.c_str(), 0600), 0);
    const core::JobFacts piped = gather_job_facts(settings, encoder);
    EXPECT_FALSE(piped.source_regular_file);
    EXPECT_FALSE(piped.sound_tracks_known);

    fs::create_directory(dir.file("no-tools"));
    const test_support::ScopedEnv path("PATH", dir.file("no-tools"));
    settings.srcfile = dir.file("two.mkv");
    const core::JobFacts bare = gather_job_facts(settings, encoder);
    EXPECT_EQ(bare.ffmpeg, "");
    EXPECT_FALSE(bare.sound_tracks_known);
}

using Video = core::JobFacts::SourceVideo;

INSTANTIATE_TEST_SUITE_P(
    Files, GatheredFacts,
    ::testing::Values(
        FactsRow{"Clip", "clip.avi", "out.avi", {}, {}, false, Video::readable, false, ""},
        // MPEG-PS, whose streams ffprobe lists with fields of their own in its shorter forms of answer.
        FactsRow{"MpegPs",
                 "clip.mpg",
                 "out.avi",
                 {},
                 [](const TempDir& d) {
                     const ProgramRun made =
                         run_program({KOVREL_MAKE_NUMBERED_CLIP, d.file("clip.mpg"), "1", "mpeg2ps", "64x48"}, d);
                     ASSERT_EQ(made.exit_code, 0) << made.err;
                 },
                 false,
                 Video::readable,
                 false,
                 ""},
        FactsRow{"Pipe", "pipe.avi", "out.avi", {}, {}, false, Video::readable, false, ""},
        FactsRow{"Text",
                 "notes.txt",
                 "out.avi",
                 {},
                 [](const TempDir& d) { test_support::write_file(d.file("notes.txt"), "a list of clips\n"); },
                 false,
                 Video::none,
                 false,
                 ""},
        FactsRow{"WithoutFfprobe", "clip.avi", "out.avi", {}, {}, true, Video::not_checked, false, ""},
        FactsRow{"TextWithoutFfprobe",
                 "notes.txt",
                 "out.avi",
                 {},
                 [](const TempDir& d) { test_support::write_file(d.file("notes.txt"), "a list of clips\n"); },
                 true,
                 Video::not_checked,
                 false,
                 ""},
        FactsRow{"HardLinkOfItsOwnSource",
                 "clip.avi",
                 "again.avi",
                 {"clip.avi"},
                 [](const TempDir& d) { fs::create_hard_link(d.file("clip.avi"), d.file("again.avi")); },
                 false,
                 Video::readable,
                 true,
                 "clip.avi"},
        FactsRow{"HardLinkOfAnotherJobsSource",
                 "clip.avi",
                 "b-again.avi",
                 {"a.avi", "b.avi"},
                 [](const TempDir& d) {
                     fs::copy_file(d.file("clip.avi"), d.file("a.avi"));
                     fs::copy_file(d.file("clip.avi"), d.file("b.avi"));
                     fs::create_hard_link(d.file("b.avi"), d.file("b-again.avi"));
                 },
                 false,
                 Video::readable,
                 false,
                 "b.avi"},
        FactsRow{"SymbolicLinkToAnotherJobsSource",
                 "clip.avi",
                 "b-link.avi",
                 {"b.avi"},
                 [](const TempDir& d) {
                     fs::copy_file(d.file("clip.avi"), d.file("b.avi"));
                     fs::create_symlink("b.avi", d.file("b-link.avi"));
                 },
                 false,
                 Video::readable,
                 false,
                 "b.avi"},
        // A copy is another file, and a destination that is not there yet is none of the sources.
        FactsRow{"CopyOfTheSource",
                 "clip.avi",
                 "copy.avi",
                 {"absent.avi"},
                 [](const TempDir& d) { fs::copy_file(d.file("clip.avi"), d.file("copy.avi")); },
                 false,
                 Video::readable,
                 false,
                 ""},
        FactsRow{"DestinationNotThereYet", "clip.avi", "new.avi", {"new.avi"}, {}, false, Video::readable, false, ""}),
    ParamName{});

}  // namespace
}  // namespace kovrel::runner::testing
