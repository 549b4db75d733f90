// The outcome of a job says what the encoder did to the source's frames, as ffprobe counts them in the output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cli_process.h"
#include "tests/support/stand_in.h"

namespace kovrel::runner::testing {
namespace {

class OutcomeFrames : public RealEncoder {};

// An encoder that stops early exits 0 and writes a whole AVI file: only the count shows what is missing, and a job
// without the source's frames is not done.
TEST_F(OutcomeFrames, AnEncodeThatLostFramesFails) {
    std::filesystem::copy_file(clip(2), dir.file("in.avi"));
    const std::string encoder =
        write_stand_in(dir, "encoder", "exec mencoder -frames 30 \"$@\"\n", StandInForms::current, StandInOutput::none);
    const ProgramRun run = run_cli({"encode", "--set", "mencoder_exe=" + encoder, "--set", "srcfile=in.avi", "--set",
                                    "destfile=out.avi", "--set", "audio_codec=1"},
                                   dir, {"XDG_RUNTIME_DIR=" + dir.path().string()});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    const std::vector<std::string> lines = terminal_lines(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "kovrel-cli: pass 1 of 1 failed: the encoder wrote 30 of the source's 50 frames")
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.avi")));
}

// A split job is done only when its joined file holds the source's frames: a join that lost one fails the job.
TEST_F(OutcomeFrames, ASplitJobWhoseJoinLostAFrameFails) {
    std::filesystem::copy_file(clip(12), dir.file("in.avi"));
    std::filesystem::create_directory(dir.file("bin"));
    // ffmpeg as installed, but its join of the chunks keeps all frames but the last.
    const std::string ffmpeg = dir.file("bin/ffmpeg");
    test_support::write_file(
        ffmpeg,
        "#!/bin/sh\n"
        "case \" $* \" in *\" concat \"*) ;; *) exec /usr/bin/ffmpeg \"$@\" ;; esac\n"
        "/usr/bin/ffmpeg \"$@\" || exit\n"
        "for last; do :; done\n"
        "out=${last#file:}\n"
        "/usr/bin/ffmpeg -nostdin -v error -i \"$out\" -c copy -frames:v 299 -f avi -y \"$out.cut\" &&\n"
        "    mv \"$out.cut\" \"$out\"\n");
    std::filesystem::permissions(ffmpeg, std::filesystem::perms::owner_all);
    const ProgramRun run = run_cli(
        {"encode", "--chunks", "2", "--set", "srcfile=in.avi", "--set", "destfile=out.avi", "--set", "audio_codec=1"},
        dir, {"XDG_RUNTIME_DIR=" + dir.path().string(), "PATH=" + dir.file("bin") + ":/usr/local/bin:/usr/bin:/bin"});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    const std::vector<std::string> lines = terminal_lines(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with(
        "kovrel-cli: pass 1 of 1 failed: the joined file holds 299 frames, not the source's 300"))
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.avi")));
}

}  // namespace
}  // namespace kovrel::runner::testing
