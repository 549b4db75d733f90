// kovrel-cli killed in the middle of a pass of the real mencoder, on clips that ffmpeg makes for the test.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cli_process.h"
#include "tests/support/rows.h"

namespace kovrel::runner::testing {
namespace {

using test_support::PrintTo;

struct RealKillCase {
    const char* name;
    int autopass;
    size_t killed_pass;
};

class KilledRealJob : public RealEncoder, public ::testing::WithParamInterface<RealKillCase> {};

// mencoder gets no word of kovrel-cli's end, and its pass would run to its end with nobody to judge it; it must be
// cut short, and the job's folder removed.
TEST_P(KilledRealJob, LeavesNoEncoderAndNoJobFolder) {
    std::filesystem::create_directory(dir.file("runtime"));
    const std::string killed_pass = std::to_string(GetParam().killed_pass);
    const std::string encoder = write_script(dir, "encoder",
                                             "[ \"$*\" = \"-vop help\" ] && exec mencoder \"$@\"\n"
                                             "echo \"$*\" >> runs\n"
                                             "[ \"$(wc -l < runs)\" -eq " +
                                                 killed_pass + " ] && " + report_group_when_ready +
                                                 "mencoder \"$@\" && echo \"$*\" >> finished\n");
    // Scaled up, so that a pass takes seconds, far longer than the kill takes to reach it.
    const KilledRun run =
        kill_cli_when_ready(job_args(clip(60), {"mencoder_exe=" + encoder, "video_codec=1", "audio_codec=2",
                                                "autopass=" + std::to_string(GetParam().autopass), "effects_enabled=1",
                                                "scale_x=640", "scale_y=480"}),
                            dir, {"XDG_RUNTIME_DIR=" + dir.file("runtime")});
    EXPECT_EQ(run.exit_code, 128 + SIGKILL);
    ASSERT_GT(run.encoder_group, 0) << read_file(dir.file(".err"));
    EXPECT_TRUE(run.all_ended);
    EXPECT_TRUE(running_group_members(run.encoder_group).empty());
    EXPECT_EQ(terminal_lines(read_file(dir.file("finished"))).size(), GetParam().killed_pass - 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("runtime")));
}

INSTANTIATE_TEST_SUITE_P(Jobs, KilledRealJob,
                         ::testing::Values(RealKillCase{"FirstOfTwo", 1, 1}, RealKillCase{"SecondOfThree", 2, 2}),
                         ParamName{});

}  // namespace
}  // namespace kovrel::runner::testing
