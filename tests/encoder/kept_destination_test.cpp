// A destination that was there before a job: kovrel-cli encode with the real mencoder writes the job's file under a
// name of its own beside it, and puts it in the destination's place only when the job is done.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cli_process.h"
#include "tests/support/rows.h"
#include "tests/support/stand_in.h"

namespace kovrel::runner::testing {
namespace {

namespace fs = std::filesystem;

using test_support::PrintTo;

constexpr const char* users_file = "the user's own file\n";

struct KeptCase {
    const char* name;
    int autopass;
    const char* encoder_body;  // runs the real mencoder, then ends as the row needs
    bool interrupt;            // Ctrl-C once the encoder has printed its group
    const char* outcome;       // the start of kovrel-cli's last line
    bool replaced;             // the destination is the job's new file; else the user's, as it was
};

class KeptDestination : public RealEncoder, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(KeptDestination, IsReplacedOnlyByAJobThatIsDone) {
    const KeptCase& c = GetParam();
    fs::copy_file(clip(2), dir.file("in.avi"));
    test_support::write_file(dir.file("out.avi"), users_file);
    ::chmod(dir.file("out.avi").c_str(), 0640);
    const std::string encoder =
        write_stand_in(dir, "encoder", c.encoder_body, StandInForms::current, StandInOutput::none);
    const std::vector<std::string> args = {"encode",
                                           "--set",
                                           "mencoder_exe=" + encoder,
                                           "--set",
                                           "srcfile=in.avi",
                                           "--set",
                                           "destfile=out.avi",
                                           "--set",
                                           "audio_codec=1",
                                           "--set",
                                           "autopass=" + std::to_string(c.autopass)};
    std::string output;
    if (c.interrupt) {
        pid_t group = 0;
        std::vector<std::string> on_terminal = args;
        on_terminal.push_back("-v");  // the encoder's output on the terminal, where its group shows
        output = interrupt_when_encoding(on_terminal, dir, group).output;
        EXPECT_GT(group, 0) << output;
    } else {
        output = run_cli(args, dir, {"XDG_RUNTIME_DIR=" + dir.path().string()}).err;
    }
    const std::vector<std::string> lines = terminal_lines(output);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with(std::string("kovrel-cli: ") + c.outcome)) << output;
    EXPECT_EQ(lines.back().find("incomplete"), std::string::npos) << output;
    if (c.replaced) {
        EXPECT_EQ(stream_codecs(dir.file("out.avi"), dir).count("video"), 1u);
        struct stat status {};
        ASSERT_EQ(::stat(dir.file("out.avi").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0640u);  // a file written over keeps its mode
    } else {
        EXPECT_EQ(read_file(dir.file("out.avi")), users_file);
    }
    // Nothing of the job is left beside the destination.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, KeptDestination,
    ::testing::Values(KeptCase{"Done", 0, "exec mencoder \"$@\"\n", false, "done: out.avi (", true},
                      KeptCase{"DoneInTwoPasses", 1, "exec mencoder \"$@\"\n", false, "done: out.avi (", true},
                      KeptCase{"FailedAfterWritingItsFile", 0, "mencoder \"$@\" >/dev/null 2>&1\nexit 1\n", false,
                               "pass 1 of 1 failed: the encoder exited with status 1", false},
                      // The first pass has written a whole file; the second fails.
                      KeptCase{"FailedInTheSecondPass", 1,
                               "case \"$*\" in *vpass=2*) mencoder \"$@\" >/dev/null 2>&1; exit 1 ;; esac\n"
                               "exec mencoder \"$@\"\n",
                               false, "pass 2 of 2 failed: the encoder exited with status 1", false},
                      KeptCase{"StoppedAfterWritingItsFile", 0,
                               "mencoder \"$@\" >/dev/null 2>&1\n"
                               "echo \"encoder-group=$(cut -d' ' -f5 /proc/$$/stat).\"\nsleep 100\n",
                               true, "stopped at pass 1 of 1", false}),
    ParamName{});

}  // namespace
}  // namespace kovrel::runner::testing
