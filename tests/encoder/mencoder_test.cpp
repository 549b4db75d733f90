// kovrel-cli encode with the real mencoder, on clips that ffmpeg makes for the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cli_process.h"
#include "tests/support/rows.h"

namespace kovrel::runner::testing {
namespace {

using test_support::PrintTo;

struct RealJob {
    const char* name;
    std::vector<std::string> settings;
    const char* video_codec;
    const char* audio_codec;  // empty: any audio
};

class RealJobs : public RealEncoder, public ::testing::WithParamInterface<RealJob> {};

TEST_P(RealJobs, WriteTheChosenCodecsAndLeaveNoTemporaryFile) {
    const ProgramRun run = run_cli(job_args(clip(2), GetParam().settings), dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto codecs = stream_codecs(dir.file("out.avi"), dir);
    EXPECT_EQ(codecs.count("video") ? codecs.at("video") : "", GetParam().video_codec);
    ASSERT_EQ(codecs.count("audio"), 1u);
    if (*GetParam().audio_codec != '\0') {
        EXPECT_EQ(codecs.at("audio"), GetParam().audio_codec);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("frameno.avi")));
}

// The last two passes of a three-pass job read the first pass's mp3 from frameno.avi.
INSTANTIATE_TEST_SUITE_P(
    Jobs, RealJobs,
    ::testing::Values(RealJob{"SinglePass", {"video_codec=1", "audio_codec=1"}, "mpeg4", "pcm_s16le"},
                      RealJob{"TwoPasses",
                              {"video_codec=2", "autopass=1", "audio_codec=2", "mp3_type=0", "bitrate=128"},
                              "msmpeg4v3",
                              "mp3"},
                      RealJob{"ThreePasses", {"video_codec=1", "autopass=2", "audio_codec=2"}, "mpeg4", "mp3"}),
    ParamName{});

// The encoder runs in a process group of its own, not the terminal's foreground group: it must still write to
// the terminal without being stopped by job control.
// -v: the encoder's output on the terminal, where these tests read what it says.
std::vector<std::string> verbose(std::vector<std::string> args) {
    args.push_back("-v");
    return args;
}

TEST_F(RealEncoder, EncoderOnTheUsersTerminalIsNotStopped) {
    const TerminalRun run = run_cli_on_terminal(verbose(job_args(clip(2), {"video_codec=1", "audio_codec=1"})), dir,
                                                [](auto&, TestPty&) {});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("Video stream:"), std::string::npos) << run.output;
    EXPECT_EQ(stream_codecs(dir.file("out.avi"), dir).count("video"), 1u);
}

TEST_F(RealEncoder, CtrlCLeavesNoEncoderRunning) {
    const std::string encoder =
        write_script(dir, "encoder", std::string(print_encoder_group) + "exec mencoder \"$@\"\n");
    pid_t encoder_group = 0;
    // Long enough to be still encoding when Ctrl-C comes.
    const TerminalRun run = interrupt_when_encoding(
        verbose(job_args(clip(30), {"mencoder_exe=" + encoder, "video_codec=1", "audio_codec=2"})), dir, encoder_group);
    EXPECT_EQ(run.exit_code, 130) << run.output;
    ASSERT_GT(encoder_group, 0) << run.output;
    EXPECT_TRUE(running_group_members(encoder_group).empty());
}

}  // namespace
}  // namespace kovrel::runner::testing
