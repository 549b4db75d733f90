#include "core/passes.h"
#include "tests/support/rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kovrel::core {
namespace {

using test_support::PrintTo;

TEST(PassPlan, GivesEachPassItsRoleAndWhatTheBuilderSees) {
    std::vector<int8_t> seen;
    for (const PassRecord& pass : pass_plan(passes::three)) {
        seen.push_back(builder_passes_left(pass));
        EXPECT_EQ(pass.count, 3);
    }
    EXPECT_EQ(seen, (std::vector<int8_t>{3, 2, 1}));
    EXPECT_EQ(pass_plan(passes::three).front().role, PassRole::frameno_of_three);
    EXPECT_EQ(builder_passes_left(pass_plan(passes::two).at(0)), 2);
    EXPECT_EQ(builder_passes_left(pass_plan(passes::two).at(1)), 1);
    ASSERT_EQ(pass_plan(passes::disabled).size(), 1u);
    EXPECT_EQ(builder_passes_left(pass_plan(passes::disabled).front()), 0);
    EXPECT_EQ(progress_text(2, 3), "encoding ... pass 2/3\n");
    EXPECT_EQ(progress_text(3, 3).size() + 1, 23u);
}

TEST(PassFailure, ExitAndFileBothCount) {
    EXPECT_EQ(pass_failure({false, 0, "", 0}), "the shell did not start");
    EXPECT_EQ(pass_failure({true, 1, "", 10}), "the encoder exited with status 1");
    EXPECT_EQ(pass_failure({true, 143, "", 10}), "the encoder was ended by signal 15");
    EXPECT_EQ(pass_failure({true, 0, "out.avi was not written", 0}), "out.avi was not written");
    EXPECT_EQ(pass_failure({true, 0, "", 10}), std::nullopt);
}

// Records what a job does to the window and the encoder; the test finishes each pass and runs the queued pass.
class FakeJob : public JobView, public EncoderStarter {
  public:
    EncodeSettings settings;
    std::vector<std::string> events;
    std::vector<JobOutcome> outcomes;
    bool start_ok = true;
    PassSequencer* sequencer = nullptr;
    MessageSink* messages = nullptr;
    long queued_pass = 0;

    EncodeSettings current_settings() const override { return settings; }
    void set_busy_text(std::string_view text) override { events.push_back("busy " + std::string(text)); }
    void show_busy_page() override { events.push_back("show busy"); }
    void show_settings_pages() override { events.push_back("show settings"); }
    void send_encode_pass(long pass) override { queued_pass = pass; }
    void job_ended(const JobOutcome& outcome) override {
        events.push_back("ended " + outcome_line(outcome));
        outcomes.push_back(outcome);
    }
    std::optional<CommandContext> begin_job(EncoderForms forms) override {
        events.push_back("begin");
        return CommandContext{forms, "/tmp/job"};
    }
    bool start_encoder_process(const CommandBuffer& command, const PassOutput& output) override {
        events.push_back("start " + std::string(command.view()) + " => " + output.path);
        if (!start_ok) {
            messages->write("parent: failed to start the subproc!\n");
        }
        return start_ok;
    }
    void end_job() override { events.push_back("end job"); }
    std::string discard_partial_destination() override { return kept_destination; }
    std::string kept_destination;

    // What the event loop does with a pass sent to the window.
    void run_queued_pass() {
        if (const long pass = std::exchange(queued_pass, 0); pass != 0) {
            sequencer->encode_pass(pass);
        }
    }
};

const PassReport clean{true, 0, "", 4096};

class Sequencer : public testing::Test {
  protected:
    Sequencer() : sequencer(job, job, buffer, out) {
        job.sequencer = &sequencer;
        job.messages = &out;
        job.settings.srcfile = "in.avi";
        job.settings.destfile = "out.avi";
        job.settings.video_codec = codec::mpeg4;
    }

    void encode(const JobFacts& facts = {}) {
        sequencer.encode(facts);
        job.run_queued_pass();
    }
    void complete(const PassReport& report) {
        sequencer.complete(report);
        job.run_queued_pass();
    }

    std::vector<std::string> events_starting(std::string_view prefix) const {
        std::vector<std::string> found;
        for (const std::string& e : job.events) {
            if (e.starts_with(prefix)) {
                found.push_back(e.substr(prefix.size()));
            }
        }
        return found;
    }

    FakeJob job;
    CommandBuffer buffer;
    StringSink out;
    PassSequencer sequencer;
};

TEST_F(Sequencer, ThreePassJobRunsEachPassThenIsDone) {
    job.settings.autopass = passes::three;
    encode();
    complete(clean);
    complete(clean);
    EXPECT_TRUE(sequencer.running());
    complete(clean);
    EXPECT_FALSE(sequencer.running());
    EXPECT_EQ(sequencer.current_pass(), 1);

    EXPECT_EQ(events_starting("busy "), (std::vector<std::string>{"encoding ... pass 1/3\n", "encoding ... pass 2/3\n",
                                                                  "encoding ... pass 3/3\n"}));
    const std::string c1 = "\"mencoder\" \"in.avi\" -o frameno.avi  -ovc frameno  -oac copy  ";
    const std::string c2 =
        "\"mencoder\" \"in.avi\" -o \"out.avi\"  -ovc lavc -lavcopts vcodec=mpeg4:vpass=1   -oac copy  ";
    const std::string c3 =
        "\"mencoder\" \"in.avi\" -o \"out.avi\"  -ovc lavc -lavcopts vcodec=mpeg4:vpass=2   -oac copy  ";
    EXPECT_EQ(events_starting("start "),
              (std::vector<std::string>{c1 + " => frameno.avi", c2 + " => out.avi", c3 + " => out.avi"}));
    EXPECT_EQ(out.text(), c1 + "\nok\ngoing to do pass 2\n" + c2 + "\nok\ngoing to do pass 3\n" + c3 + "\nok\n");
    const std::vector<std::string> tail(job.events.end() - 3, job.events.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"end job", "show settings", "ended done: out.avi (4.1 kB)"}));
}

TEST_F(Sequencer, TodaysFormsBuildInTheJobsFolder) {
    job.settings.autopass = passes::three;
    JobFacts facts;
    facts.forms = EncoderForms::current;
    encode(facts);
    EXPECT_EQ(events_starting("start ").front(),
              "\"mencoder\" \"in.avi\" -o \"/tmp/job/frameno.avi\"  -ovc frameno  -oac copy   => /tmp/job/frameno.avi");
}

TEST_F(Sequencer, SinglePassEndsAfterOneCompletion) {
    encode();
    complete(clean);
    EXPECT_EQ(job.events,
              (std::vector<std::string>{
                  "begin", "busy encoding ... pass 1/1\n",
                  "start \"mencoder\" \"in.avi\" -o \"out.avi\"  -ovc lavc -lavcopts vcodec=mpeg4   -oac copy   => "
                  "out.avi",
                  "show busy", "end job", "show settings", "ended done: out.avi (4.1 kB)"}));
}

struct FailedPassCase {
    const char* name;
    PassReport report;
    std::string outcome;
};

class SequencerFailedPass : public Sequencer, public testing::WithParamInterface<FailedPassCase> {};

// A pass that failed ends the job there: no "going to do pass", no later pass.
TEST_P(SequencerFailedPass, EndsTheJobWithoutTheNextPass) {
    job.settings.autopass = passes::three;
    encode();
    out.clear();
    complete(GetParam().report);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(events_starting("start ").size(), 1u);
    EXPECT_EQ(events_starting("ended "), std::vector<std::string>{GetParam().outcome});
    EXPECT_FALSE(sequencer.in_job());
    EXPECT_EQ(job.events.at(job.events.size() - 3), "end job");
}

INSTANTIATE_TEST_SUITE_P(Reports, SequencerFailedPass,
                         testing::Values(FailedPassCase{"ShellDidNotStart",
                                                        {false, -1, "", 0},
                                                        "pass 1 of 3 failed: the shell did not start"},
                                         FailedPassCase{"EncoderExitedNonZero",
                                                        {true, 1, "", 1000},
                                                        "pass 1 of 3 failed: the encoder exited with status 1"},
                                         FailedPassCase{"ExitZeroWithoutTheFile",
                                                        {true, 0, "frameno.avi was not written", 0},
                                                        "pass 1 of 3 failed: frameno.avi was not written"}),
                         [](const testing::TestParamInfo<FailedPassCase>& p) { return std::string(p.param.name); });

TEST_F(Sequencer, RefusedJobStartsNothing) {
    JobFacts facts;
    facts.source_exists = false;
    encode(facts);
    EXPECT_EQ(job.events,
              std::vector<std::string>{"ended the source file \"in.avi\" does not exist: pick the file to encode"});
    EXPECT_EQ(job.outcomes.at(0).kind, JobOutcome::Kind::refused);
    EXPECT_EQ(out.text(), "");
}

TEST_F(Sequencer, FirstPassThatCannotBeBuiltLeavesTheWindowIdleButSetsTheBusyText) {
    job.settings.srcfile = "";
    encode();
    EXPECT_EQ(out.text(), "you forget to fill the input string\npas ok\n");
    EXPECT_EQ(job.events, (std::vector<std::string>{"begin", "busy encoding ... pass 1/1\n", "end job",
                                                    "ended pass 1 of 1 failed: you forget to fill the input string"}));
}

TEST_F(Sequencer, FirstPassThatCannotStartReportsRunFailed) {
    job.start_ok = false;
    encode();
    EXPECT_EQ(out.text(),
              "\"mencoder\" \"in.avi\" -o \"out.avi\"  -ovc lavc -lavcopts vcodec=mpeg4   -oac copy  \n"
              "parent: failed to start the subproc!\nrun failed\npas ok\n");
    EXPECT_FALSE(sequencer.running());
    EXPECT_EQ(job.events.back(), "ended pass 1 of 1 failed: the encoder process could not be started");
}

TEST_F(Sequencer, LaterPassThatCannotBeBuiltEndsTheJob) {
    job.settings.autopass = passes::three;
    job.settings.destfile = "";
    encode();
    EXPECT_TRUE(sequencer.running());
    out.clear();
    complete(clean);
    EXPECT_EQ(out.text(), "going to do pass 2\nyou forget to fill the output string\npas ok\n");
    EXPECT_FALSE(sequencer.in_job());
    EXPECT_EQ(job.events.back(), "ended pass 2 of 3 failed: you forget to fill the output string");
    EXPECT_EQ(sequencer.current_pass(), 1);
}

// The next pass starts through the event loop, after the completion has returned.
TEST_F(Sequencer, NextPassIsSentNotStartedInsideTheCompletion) {
    job.settings.autopass = passes::two;
    encode();
    EXPECT_EQ(sequencer.complete(clean), JobStep::next_pass);
    EXPECT_EQ(events_starting("start ").size(), 1u);
    EXPECT_EQ(job.queued_pass, 2);
    job.run_queued_pass();
    EXPECT_EQ(events_starting("start ").size(), 2u);
    EXPECT_EQ(sequencer.complete(clean), JobStep::ended);
}

TEST_F(Sequencer, StoppedPassEndsTheJobAsStopped) {
    job.settings.autopass = passes::two;
    encode();
    complete(clean);
    sequencer.stopped();
    EXPECT_EQ(job.events.back(), "ended stopped at pass 2 of 2");
    EXPECT_FALSE(sequencer.in_job());
    job.kept_destination = "out.avi";
    encode();
    sequencer.stopped();
    EXPECT_EQ(job.events.back(), "ended stopped at pass 1 of 2, out.avi is incomplete");
}

TEST_F(Sequencer, EncodeAfterAJobStartsAfreshWithPassOne) {
    job.settings.autopass = passes::two;
    encode();
    complete(clean);
    complete(clean);
    job.events.clear();
    encode();
    EXPECT_EQ(job.events.at(1), "busy encoding ... pass 1/2\n");
    EXPECT_EQ(sequencer.current_pass(), 1);
}

}  // namespace
}  // namespace kovrel::core
