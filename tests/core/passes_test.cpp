#include "core/passes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kovrel::core {
namespace {

TEST(PassPlan, GivesWhatTheBuilderSeesInEachPass) {
    EXPECT_EQ(pass_plan(passes::disabled), std::vector<int8_t>{0});
    EXPECT_EQ(pass_plan(passes::two), (std::vector<int8_t>{2, 1}));
    EXPECT_EQ(pass_plan(passes::three), (std::vector<int8_t>{3, 2, 1}));
    EXPECT_EQ(progress_text(2, 3), "encoding ... pass 2/3\n");
    EXPECT_EQ(progress_text(3, 3).size() + 1, 23u);
}

// Records what a job does to the window and the encoder, and lets the test finish each pass.
class FakeJob : public JobView, public EncoderStarter {
  public:
    EncodeSettings settings;
    std::vector<std::string> events;
    bool start_ok = true;
    PassSequencer* sequencer = nullptr;

    EncodeSettings current_settings() const override { return settings; }
    void set_busy_text(std::string_view text) override { events.push_back("busy " + std::string(text)); }
    void show_busy_page() override { events.push_back("show busy"); }
    void show_settings_pages() override { events.push_back("show settings"); }
    void send_encode_pass(long pass) override { sequencer->encode_pass(pass); }
    bool start_encoder_process(const CommandBuffer& command) override {
        events.push_back("start " + std::string(command.view()));
        if (!start_ok) {
            messages->write("parent: failed to start the subproc!\n");
        }
        return start_ok;
    }
    void delete_temporary_file() override { events.push_back("delete frameno.avi"); }
    MessageSink* messages = nullptr;
};

class Sequencer : public testing::Test {
  protected:
    Sequencer() : sequencer(job, job, buffer, out) {
        job.sequencer = &sequencer;
        job.messages = &out;
        job.settings.srcfile = "in.avi";
        job.settings.destfile = "out.avi";
        job.settings.video_codec = codec::mpeg4;
    }

    FakeJob job;
    CommandBuffer buffer;
    StringSink out;
    PassSequencer sequencer;
};

TEST_F(Sequencer, ThreePassJobRunsEachPassThenEnds) {
    job.settings.autopass = passes::three;
    sequencer.encode();
    EXPECT_EQ(sequencer.passes_left(), 3);
    sequencer.complete(1);
    sequencer.complete(1);
    EXPECT_TRUE(sequencer.running());
    sequencer.complete(1);
    EXPECT_FALSE(sequencer.running());
    EXPECT_EQ(sequencer.current_pass(), 1);

    std::vector<std::string> busy_texts;
    int starts = 0;
    for (const std::string& e : job.events) {
        if (e.rfind("busy ", 0) == 0) {
            busy_texts.push_back(e.substr(5));
        }
        starts += e.rfind("start ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(busy_texts, (std::vector<std::string>{"encoding ... pass 1/3\n", "encoding ... pass 2/3\n",
                                                    "encoding ... pass 3/3\n"}));
    EXPECT_EQ(starts, 3);
    EXPECT_EQ(job.events.back(), "show settings");
    EXPECT_EQ(job.events[job.events.size() - 2], "delete frameno.avi");

    const std::string c1 = "\"mencoder\" \"in.avi\" -o frameno.avi  -ovc frameno  -oac copy  ";
    const std::string c2 =
        "\"mencoder\" \"in.avi\" -o \"out.avi\"  -ovc lavc -lavcopts vcodec=mpeg4:vpass=1   -oac copy  ";
    const std::string c3 =
        "\"mencoder\" \"in.avi\" -o \"out.avi\"  -ovc lavc -lavcopts vcodec=mpeg4:vpass=2   -oac copy  ";
    EXPECT_EQ(out.text(), c1 + "\nok\ngoing to do pass 2\n" + c2 + "\nok\ngoing to do pass 3\n" + c3 + "\nok\n");
}

TEST_F(Sequencer, SinglePassEndsAfterOneCompletionAndDeletesAllTheSame) {
    sequencer.encode();
    sequencer.complete(1);
    EXPECT_EQ(sequencer.passes_left(), -1);
    EXPECT_EQ(job.events,
              (std::vector<std::string>{
                  "busy encoding ... pass 1/1\n",
                  "start \"mencoder\" \"in.avi\" -o \"out.avi\"  -ovc lavc -lavcopts vcodec=mpeg4   -oac copy  ",
                  "show busy", "delete frameno.avi", "show settings"}));
}

TEST_F(Sequencer, ResultOtherThanOneEndsTheJobAtOnce) {
    job.settings.autopass = passes::three;
    sequencer.encode();
    out.clear();
    sequencer.complete(0);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(job.events.back(), "show settings");
    EXPECT_FALSE(sequencer.in_job());
}

TEST_F(Sequencer, FirstPassThatCannotBeBuiltLeavesTheWindowIdleButSetsTheBusyText) {
    job.settings.srcfile = "";
    sequencer.encode();
    EXPECT_EQ(out.text(), "you forget to fill the input string\npas ok\n");
    EXPECT_EQ(job.events, std::vector<std::string>{"busy encoding ... pass 1/1\n"});
}

TEST_F(Sequencer, FirstPassThatCannotStartReportsRunFailed) {
    job.start_ok = false;
    sequencer.encode();
    EXPECT_EQ(out.text(),
              "\"mencoder\" \"in.avi\" -o \"out.avi\"  -ovc lavc -lavcopts vcodec=mpeg4   -oac copy  \n"
              "parent: failed to start the subproc!\nrun failed\npas ok\n");
    EXPECT_FALSE(sequencer.running());
    EXPECT_EQ(job.events.back().rfind("start ", 0), 0u);
}

TEST_F(Sequencer, LaterPassThatCannotBeBuiltEndsTheJob) {
    job.settings.autopass = passes::three;
    job.settings.destfile = "";
    sequencer.encode();
    EXPECT_TRUE(sequencer.running());
    out.clear();
    sequencer.complete(1);
    EXPECT_EQ(out.text(), "going to do pass 2\nyou forget to fill the output string\npas ok\n");
    EXPECT_FALSE(sequencer.in_job());
    EXPECT_EQ(job.events.back(), "show settings");
    EXPECT_EQ(sequencer.current_pass(), 1);
}

TEST_F(Sequencer, LaterPassThatCannotStartEndsTheJob) {
    job.settings.autopass = passes::two;
    sequencer.encode();
    job.start_ok = false;
    sequencer.complete(1);
    EXPECT_FALSE(sequencer.in_job());
    EXPECT_EQ(job.events.back(), "show settings");
}

TEST_F(Sequencer, EncodeAfterAJobStartsAfreshWithPassOne) {
    job.settings.autopass = passes::two;
    sequencer.encode();
    sequencer.complete(1);
    sequencer.complete(1);
    job.events.clear();
    sequencer.encode();
    EXPECT_EQ(sequencer.passes_left(), 2);
    EXPECT_EQ(job.events.front(), "busy encoding ... pass 1/2\n");
}

}  // namespace
}  // namespace kovrel::core
