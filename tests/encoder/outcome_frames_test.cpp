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

// An encoder that stops early exits 0 and writes a whole AVI file: only the count shows what is missing.
TEST_F(OutcomeFrames, AnEncodeThatLostFramesSaysHowMany) {
    std::filesystem::copy_file(clip(2), dir.file("in.avi"));
    const std::string encoder =
        write_stand_in(dir, "encoder", "exec mencoder -frames 30 \"$@\"\n", StandInForms::current, StandInOutput::none);
    const ProgramRun run = run_cli({"encode", "--set", "mencoder_exe=" + encoder, "--set", "srcfile=in.avi", "--set",
                                    "destfile=out.avi", "--set", "audio_codec=1"},
                                   dir, {"XDG_RUNTIME_DIR=" + dir.path().string()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::vector<std::string> lines = terminal_lines(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("kovrel-cli: done: out.avi (")) << run.err;
    EXPECT_TRUE(lines.back().ends_with("; 30 frames from a source of 50: the encoder dropped 20")) << run.err;
}

}  // namespace
}  // namespace kovrel::runner::testing
