/*
 * Runs whole encoding jobs through JobRun, with a script standing in for the encoder, and checks
 * the outcome line, the files left behind and the calls the script logged. run_job prepares and
 * begins a job, then hands the message of every pass to complete until the event is no longer
 * pass_started. The fixture makes a temporary directory the current one, so relative names such as
 * out.avi, frameno.avi and runs all land in it.
 */
#include "runner/job_run.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "platform/paths.h"
#include "tests/support/processes.h"
#include "tests/support/rows.h"

namespace kovrel::runner {
namespace {

using test_support::PrintTo;

using namespace testing;

// A whole job through the run, with a stand-in encoder, as every front end runs it.
class JobWithStandIn : public ::testing::Test {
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

    // Runs the job to its end the way the main loop does; stops it when it reaches `stop_in_pass`.
    void run_job(core::EncoderForms forms = core::EncoderForms::classic, long stop_in_pass = 0) {
        JobInputs inputs;
        inputs.facts.forms = forms;
        // A value here is a refusal: begin is never called and the outcome line is the refusal's.
        if (const std::optional<core::JobOutcome> refusal = run.prepare(settings, inputs)) {
            outcome_line = core::outcome_line(*refusal);
            return;
        }
        RunEvent event = run.begin();
        while (event.kind == RunEvent::Kind::pass_started) {
            // Passes count from 1, so the default 0 stops nothing.
            if (event.pass == stop_in_pass) {
                run.stop();
            }
            // A stopped pass still sends its message, so the loop waits for it either way and
            // complete gives the final outcome.
            RunMessage* const done = wait_for_message(*port);
            ASSERT_NE(done, nullptr);
            event = run.complete(*done);
        }
        outcome_line = core::outcome_line(event.outcome);
        EXPECT_FALSE(run.running());
    }

    std::vector<std::string> runs() const { return terminal_lines(read_file(dir.file("runs"))); }

    std::filesystem::path previous_directory;
    TempDir dir;
    core::EncodeSettings settings;
    std::string outcome_line;
    std::unique_ptr<ReplyPort> port = ReplyPort::create();
    RunMessage message;
    Console console;
    core::StringSink out;
    core::StringSink busy;
    // Members are built in this order and destroyed in reverse: the process needs the port and the
    // message, and run needs the process, so both stay below what they use.
    EncoderProcess process{*port, message};
    JobRun run{process, console, out, busy};
};

TEST_F(JobWithStandIn, EncoderThatFailsEndsTheJobAtItsPass) {
    // $* puts all arguments on one line, so runs holds one line per pass started. The exit status
    // 1 is the one the outcome line names.
    settings.mencoder_exe = write_stand_in(dir, "encoder", "echo \"$*\" >> runs\nexit 1\n");
    settings.autopass = core::passes::two;
    run_job();
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(out.text().find("going to do pass 2\n"), std::string::npos);
    EXPECT_EQ(outcome_line, "pass 1 of 2 failed: the encoder exited with status 1");
    EXPECT_EQ(busy.text(), "encoding ... pass 1/2\n");
}

TEST_F(JobWithStandIn, ExitZeroWithoutTheFileIsAFailure) {
    // The echo leaves the exit status at 0, so the missing out.avi alone fails the job, and
    // already at pass 1.
    settings.mencoder_exe =
        write_stand_in(dir, "encoder", "echo \"$*\" >> runs\n", StandInForms::classic, StandInOutput::none);
    settings.autopass = core::passes::two;
    run_job();
    EXPECT_EQ(runs().size(), 1u);
    EXPECT_EQ(outcome_line, "pass 1 of 2 failed: out.avi was not written");
}

TEST_F(JobWithStandIn, JobThatWroteItsFileIsDoneWithItsSize) {
    settings.mencoder_exe = write_stand_in(dir, "encoder", "");
    run_job();
    EXPECT_EQ(outcome_line, "done: out.avi (12 bytes)");
}

// The first pass writes frameno.avi where the encoder runs, which is not the program's folder; the job's end
// removes it from there.
TEST_F(JobWithStandIn, ThreePassJobRemovesFramenoFromTheEncodersDirectory) {
    settings.mencoder_exe =
        write_stand_in(dir, "encoder", "[ -e frameno.avi ] && echo \"frameno $*\" >> runs || echo \"$*\" >> runs\n");
    settings.autopass = core::passes::three;
    // Were the two folders the same, a removal from the wrong one would go unnoticed.
    ASSERT_NE(std::filesystem::current_path(), std::filesystem::path(platform::program_folder()));
    run_job();
    const auto lines = runs();
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("frameno ", 0), 0u) << line;  // every pass saw the first pass's file
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("frameno.avi")));
    EXPECT_EQ(outcome_line, "done: out.avi (12 bytes)");
}

// With today's forms the temporary files live in the job's own folder, which the end of the job removes.
TEST_F(JobWithStandIn, TodaysThreePassJobKeepsItsFilesInItsOwnFolder) {
    settings.mencoder_exe = write_stand_in(dir, "encoder", "echo \"$*\" >> runs\n", StandInForms::current);
    settings.autopass = core::passes::three;
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the job starts.
    std::ofstream(dir.file("frameno.avi")) << "the user's own\n";
    run_job(core::EncoderForms::current);
    const auto lines = runs();
    ASSERT_EQ(lines.size(), 3u);
    const size_t at = lines[0].find("/frameno.avi");
    ASSERT_NE(at, std::string::npos) << lines[0];
    // Cuts out the text between -o and /frameno.avi; the 3 is the length of the option with its
    // space. With the option at 10 and the slash at 21, the folder starts at 13 and is 21 - 10 - 3
    // = 8 characters long, as /tmp/job is.
    const std::string folder = lines[0].substr(lines[0].find("-o ") + 3, at - lines[0].find("-o ") - 3);
    EXPECT_NE(lines[1].find("-audiofile " + folder + "/frameno.avi -oac copy"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("-passlogfile " + folder + "/divx2pass.log"), std::string::npos) << lines[1];
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(read_file(dir.file("frameno.avi")), "the user's own\n");
    EXPECT_EQ(outcome_line, "done: out.avi (12 bytes)");
}

// kept has to be four characters long, since it is compared with the first four of the file: the
// start of the user's text, or RIFF, which opens an AVI file.
struct KeptFramenoCase {
    const char* name;
    int32_t autopass;
    const char* destination;
    const char* kept;  // what frameno.avi holds after the job
};

class JobKeepsFrameno : public JobWithStandIn, public ::testing::WithParamInterface<KeptFramenoCase> {};

// Kovrel never deletes a frameno.avi its job did not make: the user's own, or a destination of that name.
TEST_P(JobKeepsFrameno, ItDidNotMake) {
    settings.mencoder_exe = write_stand_in(dir, "encoder", "");
    settings.autopass = GetParam().autopass;
    settings.destfile = GetParam().destination;
    std::ofstream(dir.file("frameno.avi")) << "the user's own\n";
    run_job();
    EXPECT_EQ(outcome_line.rfind("done: ", 0), 0u) << outcome_line;
    ASSERT_TRUE(std::filesystem::exists(dir.file("frameno.avi")));
    EXPECT_EQ(read_file(dir.file("frameno.avi")).substr(0, 4), GetParam().kept);
}

// autopass 0, 1 and 2 give one, two and three passes. In the last row frameno.avi is both the
// first pass's file and the destination, so the clean-up at the end has to spare it.
INSTANTIATE_TEST_SUITE_P(Jobs, JobKeepsFrameno,
                         ::testing::Values(KeptFramenoCase{"UsersOwnAfterOnePass", 0, "out.avi", "the "},
                                           KeptFramenoCase{"UsersOwnAfterTwoPasses", 1, "out.avi", "the "},
                                           KeptFramenoCase{"DestinationOfOnePass", 0, "frameno.avi", "RIFF"},
                                           KeptFramenoCase{"DestinationOfThreePasses", 2, "frameno.avi", "RIFF"}),
                         ParamName{});

struct StoppedCase {
    const char* name;
    int32_t autopass;
    long stop_in_pass;
    bool destination_there_before;
    std::string outcome;
    bool destination_after;
};

class StoppedJob : public JobWithStandIn, public ::testing::WithParamInterface<StoppedCase> {};

// A stop removes a partial destination the job created, and keeps (and names) one that was there before.
TEST_P(StoppedJob, LeavesOnlyWhatWasNotTheJobs) {
    settings.mencoder_exe = write_stand_in(dir, "encoder", "echo \"$*\" >> runs\n");
    settings.autopass = GetParam().autopass;
    if (GetParam().destination_there_before) {
        std::ofstream(dir.file("out.avi")) << "the user's own\n";
    }
    run_job(core::EncoderForms::classic, GetParam().stop_in_pass);
    EXPECT_EQ(outcome_line, GetParam().outcome);
    EXPECT_EQ(std::filesystem::exists(dir.file("out.avi")), GetParam().destination_after);
    // Holds for the job stopped in its frameno pass too: the clean-up also runs after a stop.
    EXPECT_FALSE(std::filesystem::exists(dir.file("frameno.avi")));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StoppedJob,
    ::testing::Values(StoppedCase{"NewDestinationInSecondPass", 1, 2, false, "stopped at pass 2 of 2", false},
                      StoppedCase{"OldDestinationInSecondPass", 1, 2, true,
                                  "stopped at pass 2 of 2, out.avi is incomplete", true},
                      StoppedCase{"OldDestinationUntouchedInFramenoPass", 2, 1, true, "stopped at pass 1 of 3", true},
                      StoppedCase{"NewDestinationInSinglePass", 0, 1, false, "stopped at pass 1 of 1", false}),
    ParamName{});

}  // namespace
}  // namespace kovrel::runner
