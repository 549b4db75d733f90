// kovrel-cli encode --chunks with the real mencoder and ffmpeg: a split job gives exactly the source's frames, and
// how it fails, stops, or is not split.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "core/chunk_plan.h"
#include "runner/ffprobe.h"
#include "runner/split_passes.h"
#include "tests/support/cli_process.h"
#include "tests/support/frame_numbers.h"
#include "tests/support/rows.h"

namespace kovrel::runner::testing {
namespace {

namespace fs = std::filesystem;

using test_support::PrintTo;

class Split : public RealEncoder {
  protected:
    void SetUp() override { fs::create_directories(dir.file("runtime")); }

    // The job's folder goes in the test's own runtime folder, so that what is left of it can be seen.
    std::vector<std::string> environment(std::vector<std::string> more = {}) const {
        more.push_back("XDG_RUNTIME_DIR=" + dir.file("runtime"));
        return more;
    }
    bool job_folders_gone() const { return fs::is_empty(dir.file("runtime")); }

    // Whether every process of the job has ended, or ends within the guard: each names the job's folder (a chunk's
    // decoder and encoder, the audio's encoder, the join waiting on its FIFO). Once the job is over, one that does
    // not end would wait for ever.
    bool job_processes_end() const {
        ProcessSet job;
        const std::string folder = dir.file("runtime");
        for (const auto& [pid, process] : all_processes()) {
            std::string arguments = test_support::read_file("/proc/" + std::to_string(pid) + "/cmdline");
            std::replace(arguments.begin(), arguments.end(), '\0', ' ');
            if (process.runs() && arguments.find(folder) != std::string::npos) {
                job.add(pid);
            }
        }
        return job.wait_until_ended({}, hang_guard_ms);
    }

    // The encoder as a script in front of mencoder, doing `first` before it.
    std::string wrapped_encoder(const std::string& first) const {
        return write_script(dir, "encoder", first + "exec mencoder \"$@\"\n");
    }

    // A clip of `kind` ("mpeg2ps": MPEG-2 with open GOPs in MPEG-PS; "h264mp4": H.264 with 10 s GOPs in MP4; the
    // AVI and Matroska kinds of make-numbered-clip) whose every frame carries its number, made on first use.
    static std::string numbered_clip(const std::string& kind, int seconds = 12) {
        const std::string extension = kind == "h264mp4"       ? ".mp4"
                                      : kind.ends_with("avi") ? ".avi"
                                      : kind.ends_with("mkv") ? ".mkv"
                                                              : ".mpg";
        const std::string path = media->file(kind + "-" + std::to_string(seconds) + extension);
        if (!fs::exists(path)) {
            const ProgramRun made =
                run_program({KOVREL_MAKE_NUMBERED_CLIP, path, std::to_string(seconds), kind}, *media);
            EXPECT_EQ(made.exit_code, 0) << made.err;
        }
        return path;
    }

    static std::string outcome_of(const ProgramRun& run) {
        const std::string marker = "kovrel-cli: ";
        const size_t at = run.err.rfind("\n" + marker);
        return at == std::string::npos ? std::string() : run.err.substr(at + 1 + marker.size());
    }
};

// The frames of the AVI file at `path` as a split job counts its joined file, off its chunk headers; nothing when
// they cannot be read so.
std::optional<long> frames_off_headers(const std::string& path) {
    const std::string file = test_support::read_file(path);
    return core::avi_video_frames(file.size(), [&file](uint64_t offset, char* into, size_t size) {
        if (offset > file.size() || size > file.size() - offset) {
            return false;
        }
        file.copy(into, size, offset);
        return true;
    });
}

struct ExactCase {
    const char* name;
    const char* kind;
    std::vector<std::string> settings;
    int chunks;
};

class SplitFrames : public Split, public ::testing::WithParamInterface<ExactCase> {};

// Every frame of the source once and in order, the picture the direct job gives, and the sound as long as the
// direct job's: the source is decoded from before each chunk's keyframe and trimmed to its exact first frame.
TEST_P(SplitFrames, AreTheSourcesEveryFrameOnceInOrder) {
    const ExactCase& row = GetParam();
    const std::string source = numbered_clip(row.kind);
    std::vector<int> expected(test_support::frame_numbers(source).size());
    std::iota(expected.begin(), expected.end(), 0);
    ASSERT_EQ(expected.size(), 300u);

    std::vector<std::string> split = job_args(source, row.settings);
    split.insert(split.end(), {"--chunks", std::to_string(row.chunks)});
    const ProgramRun run = run_cli(split, dir, environment());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(outcome_of(run).find("; in " + std::to_string(row.chunks) + " chunks side by side: "), std::string::npos)
        << run.err;
    EXPECT_EQ(test_support::frame_numbers(dir.file("out.avi")), expected);
    // Counted off the joined file's own chunk headers, not by ffprobe as a file it cannot be read so would be.
    EXPECT_EQ(frames_off_headers(dir.file("out.avi")), 300);
    EXPECT_TRUE(job_folders_gone());
    EXPECT_TRUE(job_processes_end());

    std::vector<std::string> direct = job_args(source, row.settings);
    direct.insert(direct.end(), {"--set", "destfile=direct.avi"});
    ASSERT_EQ(run_cli(direct, dir, environment()).exit_code, 0);
    // The direct job's own sync may end its sound a few frames early; the split job's holds the source's whole
    // (MP3 adds the encoder's delay and pads its last frame: some 60 ms).
    const double sound_s = test_support::audio_seconds(dir.file("out.avi"));
    EXPECT_NEAR(sound_s, test_support::audio_seconds(source), 0.1);
    EXPECT_GE(sound_s, test_support::audio_seconds(dir.file("direct.avi")) - 0.05);
    const StreamFacts split_video = probe_streams(dir.file("out.avi"), dir).at("video");
    const StreamFacts direct_video = probe_streams(dir.file("direct.avi"), dir).at("video");
    EXPECT_EQ(split_video.codec, direct_video.codec);
    EXPECT_EQ(split_video.width, direct_video.width);
    EXPECT_EQ(split_video.height, direct_video.height);
}

const std::vector<std::string> one_pass = {"audio_codec=2"};
const std::vector<std::string> two_pass = {"audio_codec=2", "autopass=1", "vqscale_enabled=0", "vbitrate_enabled=1",
                                           "vbitrate=300"};

INSTANTIATE_TEST_SUITE_P(Sources, SplitFrames,
                         ::testing::Values(ExactCase{"OpenGopMpeg2OnePass", "mpeg2ps", one_pass, 4},
                                           ExactCase{"OpenGopMpeg2TwoPasses", "mpeg2ps", two_pass, 4},
                                           ExactCase{"LongGopH264OnePass", "h264mp4", one_pass, 3},
                                           ExactCase{"LongGopH264TwoPasses", "h264mp4", two_pass, 5},
                                           ExactCase{"Mpeg4InAviOnePass", "mpeg4avi", one_pass, 4},
                                           ExactCase{"Mpeg4InAviTwoPasses", "mpeg4avi", two_pass, 8},
                                           // The decoder gives each frame a time one frame after its place.
                                           ExactCase{"BFramesInAviInThree", "bframesavi", one_pass, 3},
                                           ExactCase{"BFramesInAviInFive", "bframesavi", one_pass, 5},
                                           ExactCase{"BFramesInAviInFourteen", "bframesavi", one_pass, 14},
                                           ExactCase{"BFramesInAviTwoPasses", "bframesavi", two_pass, 8},
                                           ExactCase{
                                               "ScaledAndCropped",
                                               "mpeg2ps",
                                               {"audio_codec=1", "effects_enabled=1", "scale_x=176", "scale_y=144",
                                                "crop_width=300", "crop_height=200", "crop_x=10", "crop_y=0"},
                                               3}),
                         ParamName{});

struct FailureCase {
    const char* name;
    const char* encoder_first;  // what the encoder's script does before mencoder
    const char* ffmpeg_first;   // what ffmpeg's script does before ffmpeg; empty: the real one
    const char* part;
    const char* reason;  // among what the outcome says of the part
};

class ChunkFailure : public Split, public ::testing::WithParamInterface<FailureCase> {};

// A part that fails fails the job with its own reason; nothing of the job is left, and no destination.
TEST_P(ChunkFailure, FailsTheJobWithItsOwnReason) {
    const FailureCase& row = GetParam();
    std::vector<std::string> extra;
    if (*row.ffmpeg_first != '\0') {
        fs::create_directories(dir.file("bin"));
        write_script(dir, "bin/ffmpeg", std::string(row.ffmpeg_first) + "exec /usr/bin/ffmpeg \"$@\"\n");
        extra.push_back("PATH=" + dir.file("bin") + ":/usr/bin:/bin");
    }
    std::vector<std::string> args =
        job_args(clip(12), {"mencoder_exe=" + wrapped_encoder(row.encoder_first), "audio_codec=2"});
    args.insert(args.end(), {"--chunks", "3"});
    const ProgramRun run = run_cli(args, dir, environment(extra));
    EXPECT_EQ(run.exit_code, 1) << run.err;
    const std::string outcome = outcome_of(run);
    EXPECT_TRUE(outcome.starts_with(std::string("pass 1 of 1 failed: ") + row.part + ": ")) << run.err;
    EXPECT_NE(outcome.find(row.reason), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir.file("out.avi")));
    EXPECT_TRUE(job_folders_gone());
    // The join, started with the chunks and waiting on its FIFO for them, was ended with the pass.
    EXPECT_TRUE(job_processes_end());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ChunkFailure,
    ::testing::Values(FailureCase{"EncoderOfAChunk", "case \"$*\" in *chunk-02*) exit 3;; esac\n", "", "chunk 2 of 3",
                                  "the encoder ended with status 3"},
                      FailureCase{"DecoderOfAChunk", "", "case \"$*\" in *trim=start=*) exit 4;; esac\n",
                                  "chunk 2 of 3", "the decoder ended with status 4"},
                      FailureCase{"TheAudio", "case \"$*\" in *\"-ovc frameno\"*) exit 5;; esac\n", "", "the audio",
                                  "the encoder ended with status 5"},
                      FailureCase{"ChunkEndsWellWithoutItsFile", "case \"$*\" in *chunk-03*) exit 0;; esac\n", "",
                                  "chunk 3 of 3", "chunk-03/chunk.avi was not written"}),
    ParamName{});

// The encoder of every chunk reports its group and waits, so the job can be ended while all its chunks run.
constexpr const char* chunks_wait = "case \"$*\" in *chunk-0*) cut -d' ' -f5 /proc/$$/stat > ready; sleep 30;; esac\n";

// However kovrel-cli ends in the middle of a split job, every chunk's decoder and encoder ends with it and the
// job's folder goes; no destination is left.
TEST_F(Split, EndingKovrelEndsEveryChunk) {
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal);
        std::vector<std::string> args = job_args(clip(12), {"mencoder_exe=" + wrapped_encoder(chunks_wait)});
        args.insert(args.begin(), KOVREL_CLI_PATH);
        args.insert(args.end(), {"--chunks", "3"});
        fs::remove(dir.file("ready"));
        const int ready_fd = open_ready_fifo(dir);
        ASSERT_GE(ready_fd, 0);
        const pid_t cli = spawn_program(args, dir, environment());
        ASSERT_NE(cli, 0);
        const pid_t group = read_reported_group(ready_fd);
        ASSERT_NE(group, 0) << read_file(dir.file(".err"));
        int exit_code = 0;
        if (signal == SIGKILL) {
            EXPECT_TRUE(kill_and_wait_for_all_it_started(cli, exit_code));
        } else {
            ProcessSet started;
            const std::vector<pid_t> groups = watch_descendants(cli, started);
            ::kill(cli, SIGTERM);
            exit_code = wait_exit_code(cli);
            EXPECT_EQ(exit_code, 128 + SIGTERM) << read_file(dir.file(".err"));
            EXPECT_TRUE(started.wait_until_ended(groups, hang_guard_ms));
        }
        EXPECT_TRUE(running_group_members(group).empty());
        EXPECT_TRUE(job_folders_gone());
        EXPECT_FALSE(fs::exists(dir.file("out.avi")));
    }
}

// Ctrl-C while ffprobe still reads the source (here, one that never ends) stops kovrel-cli at once: the read is
// ended, no job begins, no destination.
TEST_F(Split, CtrlCWhileTheSourceIsReadStopsAtOnce) {
    fs::create_directories(dir.file("bin"));
    // Every ffprobe the job starts (the source's check, then its read for the split) notes its group and hangs.
    write_script(dir, "bin/ffprobe", "cut -d' ' -f5 /proc/$$/stat >> probe-groups; exec sleep 600\n");
    std::vector<std::string> args = job_args(clip(12), {});
    args.insert(args.begin(), KOVREL_CLI_PATH);
    args.insert(args.end(), {"--chunks", "auto"});
    const pid_t cli = spawn_program(args, dir, environment({"PATH=" + dir.file("bin") + ":/usr/bin:/bin"}));
    ASSERT_NE(cli, 0);
    while (test_support::read_file(dir.file("probe-groups")).find('\n') == std::string::npos) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(cli, SIGINT);
    EXPECT_EQ(wait_exit_code(cli), 128 + SIGINT);
    EXPECT_NE(read_file(dir.file(".err")).find("kovrel-cli: stopped before the job began\n"), std::string::npos);
    std::vector<pid_t> probes;
    for (const std::string& line : terminal_lines(read_file(dir.file("probe-groups")))) {
        probes.push_back(static_cast<pid_t>(std::stol(line)));
    }
    ASSERT_FALSE(probes.empty());
    EXPECT_TRUE(ProcessSet().wait_until_ended(probes, hang_guard_ms));
    EXPECT_FALSE(fs::exists(dir.file("out.avi")));
    EXPECT_TRUE(job_folders_gone());
}

// The source of a job to split is read through beside the job's other facts; a job that they refuse does not wait
// for the read (of a source that never ends, here): it ends it, and says why it is refused.
TEST_F(Split, ARefusedJobEndsTheReadOfItsSource) {
    fs::create_directories(dir.file("bin"));
    write_script(dir, "bin/ffprobe",
                 "case \"$*\" in *packet=stream_index*) cut -d' ' -f5 /proc/$$/stat >> probe-groups; exec sleep 600;; "
                 "esac\nexec /usr/bin/ffprobe \"$@\"\n");
    std::vector<std::string> args = job_args(clip(12), {"destfile=no-folder/out.avi"});
    args.insert(args.begin(), KOVREL_CLI_PATH);
    args.insert(args.end(), {"--chunks", "auto"});
    const pid_t cli = spawn_program(args, dir, environment({"PATH=" + dir.file("bin") + ":/usr/bin:/bin"}));
    ASSERT_NE(cli, 0);
    ProcessSet program;
    program.add(cli);
    ASSERT_TRUE(program.wait_until_ended({}, hang_guard_ms));
    EXPECT_EQ(wait_exit_code(cli), 1);
    EXPECT_NE(read_file(dir.file(".err")).find("the folder \"no-folder\" of the destination does not exist"),
              std::string::npos)
        << read_file(dir.file(".err"));
    std::vector<pid_t> probes;
    for (const std::string& line : terminal_lines(read_file(dir.file("probe-groups")))) {
        probes.push_back(static_cast<pid_t>(std::stol(line)));
    }
    EXPECT_TRUE(ProcessSet().wait_until_ended(probes, hang_guard_ms));
    EXPECT_TRUE(job_folders_gone());
}

struct NotSplitCase {
    const char* name;
    std::vector<std::string> settings;
    int seconds;  // of the source
    std::string chunks;
    bool without_ffmpeg;  // nor ffprobe
    const char* why;      // and the rest of the outcome's note
};

class NotSplit : public Split, public ::testing::WithParamInterface<NotSplitCase> {};

// A job that cannot be split runs as one, and its outcome says why.
TEST_P(NotSplit, RunsAsOneAndSaysWhy) {
    const NotSplitCase& row = GetParam();
    std::vector<std::string> extra;
    std::vector<std::string> settings = row.settings;
    if (row.without_ffmpeg) {
        fs::create_directories(dir.file("bare"));
        extra.push_back("PATH=" + dir.file("bare"));
        settings.push_back("mencoder_exe=/usr/bin/mencoder");
    }
    std::vector<std::string> args = job_args(clip(row.seconds), settings);
    args.insert(args.end(), {"--chunks", row.chunks});
    const ProgramRun run = run_cli(args, dir, environment(extra));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::string outcome = outcome_of(run);
    EXPECT_TRUE(outcome.starts_with("done: out.avi (")) << run.err;
    EXPECT_TRUE(outcome.ends_with(std::string("; not split: ") + row.why + "\n")) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, NotSplit,
    ::testing::Values(NotSplitCase{"ThreePasses", {"autopass=2"}, 12, "4", false, "a three-pass job is not split"},
                      // Without ffprobe, the source's video is not checked before the job either.
                      NotSplitCase{"NoFfmpeg",
                                   {},
                                   12,
                                   "4",
                                   true,
                                   "ffmpeg is not installed; the source was not checked: ffprobe is not installed"},
                      NotSplitCase{"TooShort", {}, 2, "auto", false, "the source is too short to split"},
                      // 12 s make two chunks of a one-pass job; a two-pass job's chunks are 30 s at least.
                      NotSplitCase{
                          "TwoPassesTooShort", {"autopass=1"}, 12, "auto", false, "the source is too short to split"}),
    ParamName{});

struct UnevenCase {
    const char* name;
    const char* kind;
    int seconds;
    const char* chunks;
    const char* why;
};

class UnevenSource : public Split, public ::testing::WithParamInterface<UnevenCase> {};

// A source whose frames are not each at their place in time would be cut into the wrong chunks (a frame twice, or
// not at all): the job runs whole, gives what the same job asked to run whole gives, and its outcome says why.
TEST_P(UnevenSource, RunsTheJobWholeAndSaysWhy) {
    const UnevenCase& row = GetParam();
    const std::string source = numbered_clip(row.kind, row.seconds);
    std::vector<std::string> args = job_args(source, one_pass);
    args.insert(args.end(), {"--chunks", row.chunks});
    const ProgramRun run = run_cli(args, dir, environment());
    EXPECT_NE(outcome_of(run).find(std::string("; not split: ") + row.why), std::string::npos) << run.err;
    EXPECT_EQ(outcome_of(run).find(" chunks side by side"), std::string::npos) << run.err;
    std::vector<std::string> direct = job_args(source, one_pass);
    direct.insert(direct.end(), {"--set", "destfile=direct.avi"});
    const ProgramRun whole = run_cli(direct, dir, environment());
    EXPECT_EQ(run.exit_code, whole.exit_code) << run.err << whole.err;
    EXPECT_TRUE(job_folders_gone());
    if (whole.exit_code != 0) {
        // Today's encoder loses such a source's frames whole too: both jobs fail alike, and neither leaves a file.
        EXPECT_FALSE(fs::exists(dir.file("out.avi")) || fs::exists(dir.file("direct.avi")));
        const auto failure = [](const std::string& outcome) { return outcome.substr(0, outcome.find_first_of(";\n")); };
        EXPECT_EQ(failure(outcome_of(run)), failure(outcome_of(whole)));
        return;
    }
    ASSERT_TRUE(fs::exists(dir.file("direct.avi"))) << whole.err;
    EXPECT_EQ(test_support::frame_numbers(dir.file("out.avi")), test_support::frame_numbers(dir.file("direct.avi")));
}

INSTANTIATE_TEST_SUITE_P(Sources, UnevenSource,
                         ::testing::Values(
                             // As the AVI muxer keeps MPEG-4 with MP3 sound by default: the second place is empty.
                             UnevenCase{"Mpeg4AndMp3InAvi", "mpeg4mp3avi", 12, "4",
                                        "the source's frames are not evenly spaced (frame 1 is 0.04 s late)"},
                             UnevenCase{"Mpeg4AndMp3InAviAuto", "mpeg4mp3avi", 12, "auto",
                                        "the source's frames are not evenly spaced (frame 1 is 0.04 s late)"},
                             UnevenCase{"DroppedFramesInAvi", "droppedavi", 12, "4",
                                        "the source's frames are not evenly spaced (frame 100 is 0.20 s late)"},
                             // The average rate is 25 exactly; frame 375 begins the fourth chunk.
                             UnevenCase{"VariableRateMatroska", "vfrmkv", 20, "4",
                                        "the source's frames are not evenly spaced (frame 360 is 0.03 s early)"}),
                         ParamName{});

struct HostileProbeCase {
    const char* name;
    const char* answer;  // the stand-in ffprobe's answer to the split's question, as shell commands
    const char* why;
};

class HostileProbe : public Split, public ::testing::WithParamInterface<HostileProbeCase> {};

// An ffprobe earlier in PATH that answers the split's question with numbers no source has, or without end: the job
// is not split on them, runs whole with the reason, and gives the source's every frame once.
TEST_P(HostileProbe, RunsTheJobWholeAndSaysWhy) {
    const std::string source = numbered_clip("mpeg2ps");
    std::vector<int> expected(test_support::frame_numbers(source).size());
    std::iota(expected.begin(), expected.end(), 0);
    fs::create_directories(dir.file("bin"));
    // The check that the source holds video gets the real answer; only the split's question, the hostile one.
    write_script(dir, "bin/ffprobe",
                 std::string("case \"$*\" in *packet=stream_index*) ;; *) exec /usr/bin/ffprobe \"$@\";; esac\n") +
                     GetParam().answer);
    std::vector<std::string> args = job_args(source, {});
    args.insert(args.end(), {"--chunks", "4"});
    const ProgramRun run = run_cli(args, dir, environment({"PATH=" + dir.file("bin") + ":/usr/bin:/bin"}));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string outcome = outcome_of(run);
    EXPECT_TRUE(outcome.starts_with("done: out.avi (")) << run.err;
    EXPECT_TRUE(outcome.ends_with(std::string("; not split: ") + GetParam().why + "\n")) << run.err;
    // The frames of the same job run whole, with the real ffprobe: the source's, as the encoder alone keeps them.
    std::vector<std::string> direct = job_args(source, {"destfile=direct.avi"});
    ASSERT_EQ(run_cli(direct, dir, environment()).exit_code, 0);
    const std::vector<int> whole = test_support::frame_numbers(dir.file("direct.avi"));
    EXPECT_GE(whole.size(), expected.size() - 3);
    EXPECT_TRUE(std::is_sorted(whole.begin(), whole.end()));
    EXPECT_EQ(test_support::frame_numbers(dir.file("out.avi")), whole);
    EXPECT_TRUE(job_folders_gone());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".err", ".out", "bin", "config", "direct.avi", "out.avi", "runtime"}));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HostileProbe,
    ::testing::Values(
        HostileProbeCase{"StartTimeFarAway", "/usr/bin/ffprobe \"$@\" | sed 's/start_time=[^|]*/start_time=1e300/'\n",
                         "the source's start time is out of range"},
        HostileProbeCase{"RateBeyondAnyFilm",
                         "/usr/bin/ffprobe \"$@\" | sed 's#_frame_rate=[^|]*#_frame_rate=9223372036854775807/1#g'\n",
                         "the source's frame rate is out of range"},
        HostileProbeCase{"StreamIndexBeyondAnyFile",
                         "/usr/bin/ffprobe \"$@\"\ni=0; while [ $i -lt 100 ]; do "
                         "echo \"packet|stream_index=$((i * 70000))|flags=K_\"; i=$((i + 1)); done\n",
                         "ffprobe's answer names a stream out of range"},
        HostileProbeCase{"AnswerWithoutEnd",
                         "/usr/bin/ffprobe \"$@\"\nyes 'packet|stream_index=0|flags=K_' | head -c 70000000\n",
                         "ffprobe's answer is over 64 MB"}),
    ParamName{});

// A joined file is counted as ffprobe counts the packets of its video: every picture of its first video stream, none
// for an empty chunk (a dropped frame's place); and a file that is no AVI file is counted by ffprobe.
TEST_F(Split, AJoinedFileIsCountedAsFfprobeCountsItsVideo) {
    std::vector<std::string> files;
    for (const char* kind : {"droppedavi", "bframesavi", "mpeg4mp3avi"}) {
        files.push_back(numbered_clip(kind));
    }
    std::vector<std::string> args = job_args(numbered_clip("mpeg4avi"), one_pass);
    args.insert(args.end(), {"--chunks", "3"});
    ASSERT_EQ(run_cli(args, dir, environment()).exit_code, 0);
    files.push_back(dir.file("out.avi"));
    for (const std::string& file : files) {
        const std::optional<core::StreamCount> counted = count_frames(file);
        ASSERT_TRUE(counted) << file;
        EXPECT_EQ(frames_off_headers(file), counted->frames) << file;
        const std::optional<core::StreamCount> joined = count_joined_frames(file);
        ASSERT_TRUE(joined) << file;
        EXPECT_EQ(joined->frames, counted->frames) << file;
    }
    EXPECT_EQ(frames_off_headers(files.front()), 295);  // frames 100 to 104 dropped
    const std::string h264 = numbered_clip("h264mp4");
    EXPECT_EQ(frames_off_headers(h264), std::nullopt);
    const std::optional<core::StreamCount> mp4 = count_joined_frames(h264);
    ASSERT_TRUE(mp4);
    EXPECT_EQ(mp4->frames, 300);
}

// kovrel-cli commands --chunks prints each pass's script as encode would split the job, reading the source as
// encode does, and makes no file; a job that could not be split says why before its whole lines.
TEST_F(Split, CommandsShowTheSplitJobsScripts) {
    std::vector<std::string> args = job_args(clip(12), {});
    args.front() = "commands";
    args.insert(args.end(), {"--chunks", "2"});
    const ProgramRun split = run_cli(args, dir, environment());
    ASSERT_EQ(split.exit_code, 0) << split.err;
    EXPECT_TRUE(split.out.starts_with("# pass 1 of 1: sh ")) << split.out;
    EXPECT_NE(split.out.find("echo \"chunk 2 of 2: frames 150 to 299\""), std::string::npos) << split.out;
    EXPECT_NE(split.out.find("joining the chunks"), std::string::npos) << split.out;
    EXPECT_TRUE(job_folders_gone());
    EXPECT_FALSE(fs::exists(dir.file("out.avi")));

    // Too short for "auto" to split.
    std::vector<std::string> whole = job_args(clip(2), {});
    whole.front() = "commands";
    const ProgramRun unsplit = run_cli(whole, dir, environment());
    whole.insert(whole.end(), {"--chunks", "auto"});
    const ProgramRun not_split = run_cli(whole, dir, environment());
    ASSERT_EQ(not_split.exit_code, 0) << not_split.err;
    EXPECT_EQ(not_split.out, "# not split: the source is too short to split\n" + unsplit.out);
}

}  // namespace
}  // namespace kovrel::runner::testing
