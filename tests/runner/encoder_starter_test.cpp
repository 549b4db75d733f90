#include "runner/encoder_starter.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/paths.h"
#include "tests/runner/runner_test_support.h"

namespace kovrel::runner {
namespace {

using namespace testing;

// A whole job through the sequencer and the runner, with a stand-in encoder; the window's part only records.
class JobWithStandIn : public ::testing::Test, public core::JobView {
  protected:
    void SetUp() override {
        ASSERT_NE(port, nullptr);
        ASSERT_FALSE(dir.path().empty());
        previous_directory = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());  // where the encoder runs
        settings.srcfile = "in.avi";
        settings.destfile = "out.avi";
        settings.video_codec = core::codec::mpeg4;
    }
    void TearDown() override { std::filesystem::current_path(previous_directory); }

    core::EncodeSettings current_settings() const override { return settings; }
    void set_busy_text(std::string_view) override {}
    void show_busy_page() override {}
    void show_settings_pages() override {}
    void send_encode_pass(long pass) override { sequencer.encode_pass(pass); }

    // Runs the job to its end the way the main loop does.
    void run_job() {
        sequencer.encode();
        while (sequencer.running()) {
            RunMessage* const done = wait_for_message(*port);
            ASSERT_NE(done, nullptr);
            sequencer.complete(done->result);
        }
    }

    std::vector<std::string> runs() const { return terminal_lines(read_file(dir.file("runs"))); }

    std::filesystem::path previous_directory;
    TempDir dir;
    core::EncodeSettings settings;
    std::unique_ptr<ReplyPort> port = ReplyPort::create();
    RunMessage message;
    Console console;
    core::CommandBuffer buffer;
    core::StringSink out;
    EncoderProcess process;
    RunnerEncoderStarter starter{process, *port, message, console, out};
    core::PassSequencer sequencer{*this, starter, buffer, out};
};

TEST_F(JobWithStandIn, EncoderThatFailsStillGetsItsNextPass) {
    settings.mencoder_exe = write_script(dir, "encoder", "echo \"$*\" >> runs\nexit 1\n");
    settings.autopass = core::passes::two;
    run_job();
    ASSERT_EQ(runs().size(), 2u);
    EXPECT_NE(runs()[0].find("vpass=1"), std::string::npos);
    EXPECT_NE(runs()[1].find("vpass=2"), std::string::npos);
    EXPECT_NE(out.text().find("going to do pass 2\n"), std::string::npos);
    EXPECT_FALSE(sequencer.in_job());
}

// The first pass writes frameno.avi where the encoder runs, which is not the program's folder; the job's end
// removes it from there.
TEST_F(JobWithStandIn, ThreePassJobRemovesFramenoFromTheEncodersDirectory) {
    settings.mencoder_exe = write_script(dir, "encoder",
                                         "case \"$*\" in *frameno.avi*) echo frames > frameno.avi;; esac\n"
                                         "[ -e frameno.avi ] && echo \"frameno $*\" >> runs || echo \"$*\" >> runs\n");
    settings.autopass = core::passes::three;
    ASSERT_NE(std::filesystem::current_path(), std::filesystem::path(platform::program_folder()));
    run_job();
    const auto lines = runs();
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("frameno ", 0), 0u) << line;  // every pass saw the first pass's file
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("frameno.avi")));
    EXPECT_FALSE(sequencer.in_job());
}

}  // namespace
}  // namespace kovrel::runner
