// kovrel-cli encode on a user's terminal, with the real mencoder: one status line and the outcome, the encoder's
// output in DEST.log beside the destination (named when the job was not done, gone when it was), or with -v the
// encoder's output as it comes.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cli_process.h"
#include "tests/support/files.h"

namespace kovrel::runner::testing {
namespace {

namespace fs = std::filesystem;

// What the terminal shows last: the status line is erased ("\x1b[K") before the outcome line.
std::string last_line(const std::string& output) {
    std::vector<std::string> lines = terminal_lines(output);
    if (lines.empty()) {
        return "";
    }
    const std::string& last = lines.back();
    const size_t erased = last.rfind("\x1b[K");
    return erased == std::string::npos ? last : last.substr(erased + 3);
}

enum class Encoder { real, fails_after_it, prints_its_group };

struct TerminalCase {
    const char* name;
    Encoder encoder;
    std::vector<std::string> options;  // after the job's settings
    bool interrupt;                    // Ctrl-C once the encoder has said its group in the log
    int exit_code;
    std::string outcome;    // how the last line begins, after "kovrel-cli: "
    std::string log_named;  // what the outcome line ends with; empty: no log is named, and none is left
    bool encoder_output_shown;
};

class EncodeOnTerminal : public RealEncoder, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(EncodeOnTerminal, ShowsTheJobNotTheEncoder) {
    const TerminalCase& c = GetParam();
    std::vector<std::string> settings = {"video_codec=1", "audio_codec=1"};
    if (c.encoder == Encoder::fails_after_it) {
        settings.push_back("mencoder_exe=" + write_script(dir, "encoder", "mencoder \"$@\"\nexit 1\n"));
    } else if (c.encoder == Encoder::prints_its_group) {
        settings.push_back("mencoder_exe=" +
                           write_script(dir, "encoder", std::string(print_encoder_group) + "exec mencoder \"$@\"\n"));
    }
    std::vector<std::string> args = job_args(clip(c.interrupt ? 30 : 2), settings);
    args.insert(args.end(), c.options.begin(), c.options.end());
    pid_t encoder_group = 0;
    const TerminalRun run = run_cli_on_terminal(args, dir, [&](const std::string&, TestPty& terminal) {
        // The status line is redrawn while the job runs, so the log is looked at often enough.
        const std::string log = read_file(dir.file("out.avi.log"));
        const size_t at = log.find("encoder-group=");
        const size_t end = log.find('.', at);
        if (c.interrupt && encoder_group == 0 && at != std::string::npos && end != std::string::npos) {
            encoder_group = static_cast<pid_t>(std::stol(log.substr(at + 14, end - at - 14)));
            ASSERT_EQ(::write(terminal.master_fd(), "\x03", 1), 1);
        }
    });
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    const std::string outcome = last_line(run.output);
    EXPECT_TRUE(outcome.starts_with("kovrel-cli: " + c.outcome)) << run.output;
    EXPECT_EQ(run.output.find("Video stream:") != std::string::npos, c.encoder_output_shown) << run.output;
    EXPECT_EQ(run.output.find("-ovc lavc") != std::string::npos, c.encoder_output_shown) << run.output;
    if (!c.encoder_output_shown) {
        EXPECT_NE(run.output.find("\rpass 1 of 1"), std::string::npos) << run.output;
    }
    if (c.log_named.empty()) {
        EXPECT_EQ(outcome.find(".log"), std::string::npos) << outcome;
        EXPECT_FALSE(fs::exists(dir.file("out.avi.log")));
    } else {
        EXPECT_TRUE(outcome.ends_with(c.log_named)) << outcome;
        const std::string log = read_file(dir.file("out.avi.log"));
        // The encoder's own output: what mencoder says of the source, or the first line the stand-in prints.
        EXPECT_NE(log.find(c.interrupt ? "encoder-group=" : "Video stream:"), std::string::npos) << log;
        EXPECT_NE(log.find("-ovc lavc"), std::string::npos) << log;  // and the job's command line
    }
    if (c.interrupt) {
        ASSERT_GT(encoder_group, 0) << run.output;
        EXPECT_TRUE(running_group_members(encoder_group).empty());
    }
    if (c.outcome.starts_with("done")) {
        EXPECT_EQ(stream_codecs(dir.file("out.avi"), dir).count("video"), 1u);
    }
}

const std::string log_named = "; the encoder's output is in out.avi.log";

INSTANTIATE_TEST_SUITE_P(
    Jobs, EncodeOnTerminal,
    ::testing::Values(
        TerminalCase{"Done", Encoder::real, {}, false, 0, "done: out.avi (", "", false},
        TerminalCase{"Failed",
                     Encoder::fails_after_it,
                     {},
                     false,
                     1,
                     "pass 1 of 1 failed: the encoder exited with status 1",
                     log_named,
                     false},
        TerminalCase{"Stopped", Encoder::prints_its_group, {}, true, 130, "stopped at pass 1 of 1", log_named, false},
        TerminalCase{"Verbose", Encoder::real, {"-v"}, false, 0, "done: out.avi (", "", true}),
    ParamName{});

// The log's name holds something that is no file of the job's: the job is refused before it runs, and what the
// name points to is left as it was.
TEST_F(RealEncoder, LogThatIsASymbolicLinkRefusesTheJob) {
    test_support::write_file(dir.file("notes.txt"), "my notes\n");
    fs::create_symlink("notes.txt", dir.file("out.avi.log"));
    const TerminalRun run = run_cli_on_terminal(job_args(clip(2), {}), dir, [](auto&, TestPty&) {});
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_EQ(last_line(run.output),
              "kovrel-cli: the log out.avi.log is not a regular file: move it away, choose another destfile, or run "
              "with -v");
    EXPECT_EQ(read_file(dir.file("notes.txt")), "my notes\n");
    EXPECT_FALSE(fs::exists(dir.file("out.avi")));
}

}  // namespace
}  // namespace kovrel::runner::testing
