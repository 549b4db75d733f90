#include "core/passes.h"
#include "tests/support/occurrences.h"
#include "tests/support/rows.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kovrel::core {
namespace {

using test_support::occurrences;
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

// The count a job shows is the number of passes it runs, for a value out of range too (a record can hold one).
TEST(PassCount, IsThePlansSizeForEveryAutopass) {
    for (const int32_t autopass : {-1, passes::disabled, passes::two, passes::three, 3, 7}) {
        const std::vector<PassRecord> plan = pass_plan(autopass);
        EXPECT_EQ(static_cast<int32_t>(plan.size()), pass_count(autopass)) << autopass;
        for (const PassRecord& pass : plan) {
            EXPECT_EQ(pass.count, pass_count(autopass)) << autopass;
        }
    }
}

TEST(PassFailure, ExitAndFileBothCount) {
    EXPECT_EQ(pass_failure({false, 0, "", 0, ""}), "the shell did not start");
    EXPECT_EQ(pass_failure({true, 1, "", 10, ""}), "the encoder exited with status 1");
    EXPECT_EQ(pass_failure({true, 143, "", 10, ""}), "the encoder was ended by signal 15");
    EXPECT_EQ(pass_failure({true, 0, "out.avi was not written", 0, ""}), "out.avi was not written");
    EXPECT_EQ(pass_failure({true, 0, "", 10, ""}), std::nullopt);
}

const PassReport clean{true, 0, "", 4096, ""};

EncodeSettings lavc_job(int32_t autopass) {
    EncodeSettings s;
    s.srcfile = "in.avi";
    s.destfile = "out.avi";
    s.video_codec = codec::mpeg4;
    s.autopass = autopass;
    return s;
}

// A job's folder as JobRun makes it: its last six characters are the job's own.
const std::string job_folder = "/run/user/1000/kovrel-job-AbC123";

JobFacts current_forms() {
    JobFacts facts;
    facts.forms = EncoderForms::current;
    return facts;
}

JobSplit split_in(int chunks) {
    SourceFrames source;
    source.frames = 250;
    source.rate_num = 25;
    source.longest_gop_s = 1;
    source.has_audio = true;
    return {SplitCut{source, chunks, "ffmpeg"}, {}};
}

// Walks a plan as the runner does, answering each started pass with the next report: "start N => OUTPUT", and
// the outcome line at the end.
std::vector<std::string> walk(const JobPlan& plan, std::vector<PassReport> reports) {
    PassSequencer sequencer(plan);
    std::vector<std::string> steps;
    JobStep step = sequencer.start();
    for (size_t answered = 0; step.kind == JobStep::Kind::start_pass; ++answered) {
        steps.push_back("start " + std::to_string(step.pass->number) + " => " + step.pass->output.path);
        step = sequencer.complete(answered < reports.size() ? reports.at(answered) : clean);
    }
    steps.push_back("ended " + outcome_line(step.outcome));
    return steps;
}

TEST(PlanJob, ThreePassJobBuildsEveryCommandBeforeAnythingRuns) {
    const JobPlan plan = plan_job(lavc_job(passes::three), {}, {});
    ASSERT_FALSE(plan.refusal);
    ASSERT_EQ(plan.count(), 3);
    EXPECT_EQ(plan.passes[0].command, "\"mencoder\" \"in.avi\" -o frameno.avi  -ovc frameno  -oac copy  ");
    EXPECT_EQ(plan.passes[1].command,
              "\"mencoder\" \"in.avi\" -o \"out.avi\"  -ovc lavc -lavcopts vcodec=mpeg4:vpass=1   -oac copy  ");
    EXPECT_EQ(plan.passes[2].command,
              "\"mencoder\" \"in.avi\" -o \"out.avi\"  -ovc lavc -lavcopts vcodec=mpeg4:vpass=2   -oac copy  ");
    EXPECT_EQ(plan.passes[0].output, (PassOutput{"frameno.avi", true}));
    EXPECT_EQ(plan.passes[2].output, (PassOutput{"out.avi", false}));
    // Today's forms keep the temporary file in the job's folder.
    const JobPlan current = plan_job(lavc_job(passes::three), current_forms(), {EncoderForms::current, "/tmp/job"});
    EXPECT_EQ(current.passes[0].output.path, "/tmp/job/frameno.avi");
}

// With today's forms the passes write the destination under a name of the job's own in the destination's folder,
// which the runner renames over the destination once the job is done; the outcome names the destination.
TEST(PlanJob, TodaysFormsWriteTheDestinationUnderAStagedName) {
    const JobPlan plan = plan_job(lavc_job(passes::two), current_forms(), {EncoderForms::current, job_folder});
    ASSERT_FALSE(plan.refusal);
    EXPECT_EQ(plan.staged_destination, "./out.avi.kovrel-AbC123.part");
    for (const PassRecord& pass : plan.passes) {
        EXPECT_NE(pass.command.find("-o \"./out.avi.kovrel-AbC123.part\""), std::string::npos) << pass.command;
        EXPECT_EQ(pass.output, (PassOutput{"./out.avi.kovrel-AbC123.part", false}));
    }
    EXPECT_EQ(walk(plan, {}).back(), "ended done: out.avi (4.1 kB)");
    // "show commands" shows the destination itself.
    EXPECT_NE(pass_commands(lavc_job(passes::two), {EncoderForms::current, job_folder}).lines[0].find("-o \"out.avi\""),
              std::string::npos);
    // The classic forms' command lines name the destination, as they always have.
    EXPECT_TRUE(plan_job(lavc_job(passes::two), {}, {}).staged_destination.empty());
}

TEST(StagedDestination, IsInTheDestinationsFolder) {
    for (const auto& [destination, staged] : std::vector<std::pair<std::string, std::string>>{
             {"out.avi", "./out.avi.kovrel-AbC123.part"},
             {"/out.avi", "/out.avi.kovrel-AbC123.part"},
             {"/a b/c/-x.avi", "/a b/c/-x.avi.kovrel-AbC123.part"},
             {"rel//dir/out.avi", "rel//dir/out.avi.kovrel-AbC123.part"}}) {
        EXPECT_EQ(staged_destination_path(destination, job_folder), staged) << destination;
    }
}

TEST(PlanJob, SplitJobIsAPassOfScriptsThatWritesTheDestinationLast) {
    const JobPlan plan =
        plan_job(lavc_job(passes::two), current_forms(), {EncoderForms::current, job_folder}, split_in(3));
    ASSERT_FALSE(plan.refusal);
    ASSERT_TRUE(plan.chunks);
    EXPECT_EQ(plan.chunks->spans.size(), 3u);
    ASSERT_EQ(plan.count(), 2);
    EXPECT_EQ(plan.passes[0].command, "sh \"" + job_folder + "/pass-1.sh\"");
    ASSERT_EQ(plan.passes[0].files.size(), 1u);
    EXPECT_EQ(plan.passes[0].files[0].path, job_folder + "/pass-1.sh");
    EXPECT_NE(plan.passes[0].files[0].text.find("chunk-03"), std::string::npos);
    EXPECT_TRUE(plan.passes[0].output.path.empty());  // the chunks are judged part by part
    ASSERT_EQ(plan.passes[1].files.size(), 2u);
    EXPECT_EQ(plan.passes[1].files[1].path, job_folder + "/chunks.txt");
    // The join writes the destination under its staged name.
    EXPECT_EQ(plan.passes[1].output, (PassOutput{"./out.avi.kovrel-AbC123.part", false}));
    EXPECT_NE(plan.passes[1].files[0].text.find("file:./out.avi.kovrel-AbC123.part"), std::string::npos);
    // A job that was asked to split but could not says why in its outcome.
    const JobPlan whole = plan_job(lavc_job(passes::disabled), {}, {}, {std::nullopt, "ffmpeg is not installed"});
    EXPECT_EQ(whole.note, "not split: ffmpeg is not installed");
}

struct PlanRefusalCase {
    const char* name;
    EncodeSettings settings;
    JobFacts facts;
    std::string refusal;
    std::string printed;
};

class PlanRefusal : public testing::TestWithParam<PlanRefusalCase> {};

// Nothing of a refused job runs, whichever of its passes could not be built.
TEST_P(PlanRefusal, RefusesBeforeAnyPass) {
    const JobPlan plan = plan_job(GetParam().settings, GetParam().facts, {});
    EXPECT_EQ(plan.refusal.value_or("(none)"), GetParam().refusal);
    EXPECT_EQ(plan.printed, GetParam().printed);
    EXPECT_TRUE(plan.passes.empty());
    EXPECT_EQ(walk(plan, {}), std::vector<std::string>{"ended " + GetParam().refusal});
}

EncodeSettings with(int32_t autopass, void (*change)(EncodeSettings&)) {
    EncodeSettings s = lavc_job(autopass);
    change(s);
    return s;
}

JobFacts no_source() {
    JobFacts facts;
    facts.source_exists = false;
    return facts;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanRefusal,
    testing::Values(PlanRefusalCase{"SourceMissing", lavc_job(passes::two), no_source(),
                                    "the source file \"in.avi\" does not exist: pick the file to encode", ""},
                    PlanRefusalCase{"FirstPassCannotBeBuilt",
                                    with(passes::disabled, [](EncodeSettings& s) { s.srcfile = ""; }),
                                    {},
                                    "you forget to fill the input string",
                                    "you forget to fill the input string\npas ok\n"},
                    // The first pass of three writes only frameno.avi: it must not run for a job whose second cannot.
                    PlanRefusalCase{"LaterPassCannotBeBuilt",
                                    with(passes::three, [](EncodeSettings& s) { s.destfile = ""; }),
                                    {},
                                    "you forget to fill the output string",
                                    "you forget to fill the output string\npas ok\n"}),
    [](const testing::TestParamInfo<PlanRefusalCase>& p) { return std::string(p.param.name); });

struct WalkCase {
    const char* name;
    int32_t autopass;
    bool split;
    std::vector<PassReport> reports;
    std::vector<std::string> steps;
};

class SequencerWalk : public testing::TestWithParam<WalkCase> {};

// The sequencer's whole memory is the plan and the pass it is at: each report gives the next step.
TEST_P(SequencerWalk, StepsFollowTheReports) {
    const WalkCase& c = GetParam();
    const JobPlan plan =
        c.split ? plan_job(lavc_job(c.autopass), current_forms(), {EncoderForms::current, job_folder}, split_in(3))
                : plan_job(lavc_job(c.autopass), {}, {});
    EXPECT_EQ(walk(plan, c.reports), c.steps);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, SequencerWalk,
    testing::Values(
        WalkCase{"OnePass", passes::disabled, false, {}, {"start 1 => out.avi", "ended done: out.avi (4.1 kB)"}},
        WalkCase{"TwoPasses",
                 passes::two,
                 false,
                 {},
                 {"start 1 => out.avi", "start 2 => out.avi", "ended done: out.avi (4.1 kB)"}},
        WalkCase{
            "ThreePasses",
            passes::three,
            false,
            {},
            {"start 1 => frameno.avi", "start 2 => out.avi", "start 3 => out.avi", "ended done: out.avi (4.1 kB)"}},
        WalkCase{"ShellDidNotStart",
                 passes::three,
                 false,
                 {{false, -1, "", 0, ""}},
                 {"start 1 => frameno.avi", "ended pass 1 of 3 failed: the shell did not start"}},
        WalkCase{"EncoderExitedNonZero",
                 passes::three,
                 false,
                 {clean, {true, 1, "", 1000, ""}},
                 {"start 1 => frameno.avi", "start 2 => out.avi",
                  "ended pass 2 of 3 failed: the encoder exited with status 1"}},
        WalkCase{"ExitZeroWithoutTheFile",
                 passes::disabled,
                 false,
                 {{true, 0, "out.avi was not written", 0, ""}},
                 {"start 1 => out.avi", "ended pass 1 of 1 failed: out.avi was not written"}},
        WalkCase{"SplitTwoPasses",
                 passes::two,
                 true,
                 {},
                 {"start 1 => ", "start 2 => ./out.avi.kovrel-AbC123.part", "ended done: out.avi (4.1 kB)"}},
        // The script's own exit says only that a part failed; the part says which and why.
        WalkCase{"SplitChunkFailed",
                 passes::two,
                 true,
                 {{true, 1, "", 0, "chunk 2 of 3: the encoder ended with status 1"}},
                 {"start 1 => ", "ended pass 1 of 2 failed: chunk 2 of 3: the encoder ended with status 1"}},
        WalkCase{"SplitEndedBySignal",
                 passes::two,
                 true,
                 {{true, 143, "", 0, "chunk 1 of 3: the encoder ended with status 143"}},
                 {"start 1 => ", "ended pass 1 of 2 failed: the encoder was ended by signal 15"}}),
    [](const testing::TestParamInfo<WalkCase>& p) { return std::string(p.param.name); });

EncodeSettings muxed_job(int32_t h26x_passes) {
    EncodeSettings s = lavc_job(passes::three);  // autopass is the video page's: not used for H.264
    s.destfile = "out.mp4";
    s.container = container::mp4;
    s.video_format = video_format::h264;
    s.h26x_rate = h26x_rate::bitrate;
    s.h26x_passes = h26x_passes;
    s.audio_format = audio_format::aac;
    return s;
}

JobFacts two_tracks() {
    JobFacts facts = current_forms();
    facts.ffmpeg = "/usr/bin/ffmpeg";
    facts.sound_tracks = {{"mp3", 2, ""}, {"ac3", 6, "eng"}};
    facts.sound_tracks_known = true;
    return facts;
}

// A muxed job: the encoder's passes write the picture into the job's folder, the mux step the destination under
// its staged name; every pass counts the mux step, which the sequencer walks like any other.
TEST(PlanJob, MuxedJobWritesThePictureInItsFolderAndTheDestinationLast) {
    const JobPlan plan = plan_job(muxed_job(1), two_tracks(), {EncoderForms::current, job_folder});
    ASSERT_FALSE(plan.refusal) << *plan.refusal;
    ASSERT_EQ(plan.count(), 3);
    EXPECT_EQ(plan.passes[0].role, PassRole::first_of_two);
    EXPECT_EQ(plan.passes[1].role, PassRole::second_of_two);
    EXPECT_EQ(plan.passes[2].role, PassRole::mux);
    for (const PassRecord& pass : plan.passes) {
        EXPECT_EQ(pass.count, 3);
    }
    EXPECT_EQ(plan.passes[0].output, (PassOutput{job_folder + "/video.avi", true}));
    EXPECT_EQ(plan.passes[1].output, (PassOutput{job_folder + "/video.avi", true}));
    EXPECT_EQ(plan.passes[2].output, (PassOutput{"./out.mp4.kovrel-AbC123.part", false, container::mp4}));
    EXPECT_TRUE(plan.passes[2].command.starts_with("\"/usr/bin/ffmpeg\" "));
    EXPECT_TRUE(plan.passes[2].command.ends_with(" -f mp4 \"file:./out.mp4.kovrel-AbC123.part\""));
    EXPECT_EQ(
        walk(plan, {clean, clean, {true, 1, "", 0, ""}}),
        (std::vector<std::string>{"start 1 => " + job_folder + "/video.avi", "start 2 => " + job_folder + "/video.avi",
                                  "start 3 => ./out.mp4.kovrel-AbC123.part",
                                  "ended pass 3 of 3 failed: the encoder exited with status 1"}));
    // What the file is to hold: the container, H.264, and the sound as the formats page asks.
    EXPECT_EQ(plan.wanted, (WantedStreams{container::mp4, "h264", "aac"}));
    // A refused job counts the mux step too.
    JobFacts without_ffmpeg = two_tracks();
    without_ffmpeg.ffmpeg.clear();
    EXPECT_EQ(walk(plan_job(muxed_job(0), without_ffmpeg, {EncoderForms::current, job_folder}), {}).back(),
              "ended container mp4 needs ffmpeg, which is not installed: install the ffmpeg package, or set the "
              "formats page back to its built-in values");
    PassSequencer refused(plan_job(muxed_job(0), without_ffmpeg, {EncoderForms::current, job_folder}));
    EXPECT_EQ(refused.start().outcome.count, 2);
}

// A source of 10 s at 25 fps whose frames ffprobe read through, as a range job learns it.
JobFacts cut_source() {
    JobFacts facts = two_tracks();
    SourceFrames frames;
    frames.frames = 250;
    frames.rate_num = 25;
    frames.longest_gop_s = 1;
    facts.source_frames = frames;
    return facts;
}

// A range job takes its picture through ffmpeg's pipe, cut by the frames' times, and its sound from the source over
// the same frames; its outcome says which.
TEST(PlanJob, RangeCutsThePictureInThePipeAndTheSoundOverTheSameFrames) {
    EncodeSettings s = muxed_job(0);
    s.range_start = "2";
    s.range_end = "+4";
    const JobPlan plan = plan_job(s, cut_source(), {EncoderForms::current, job_folder});
    ASSERT_FALSE(plan.refusal) << *plan.refusal;
    ASSERT_EQ(plan.count(), 2);
    EXPECT_EQ(plan.range, (FrameRange{50, 100}));
    EXPECT_TRUE(
        plan.passes[0].command.starts_with("\"/usr/bin/ffmpeg\" -nostdin -v error -copyts -ss 0.500000 -i "
                                           "\"file:in.avi\" -filter_complex '[0:v:0]trim=start=1.980000:end="
                                           "5.980000[v]' -map '[v]' -fps_mode passthrough -pix_fmt yuv420p -f "
                                           "yuv4mpegpipe - | \"mencoder\" - -cache 16384 -demuxer y4m -nosound -noskip "
                                           "-noautoexpand -o \"" +
                                           job_folder + "/video.avi\" "))
        << plan.passes[0].command;
    EXPECT_EQ(plan.passes[0].command.find("-mc 0"), std::string::npos) << plan.passes[0].command;
    EXPECT_NE(plan.passes[1].command.find(" -seek_timestamp 1 -ss 2.000000 -t 4.000000 -i \"file:in.avi\" -map 0:v:0"),
              std::string::npos)
        << plan.passes[1].command;
    EXPECT_EQ(plan.passes[1].command.find("-itsoffset"), std::string::npos);
    EXPECT_EQ(plan.note, "0:02.000 to 0:06.000, frames 50 to 149");
    // An AVI destination with a range is muxed too, the sound as the audio page asks.
    s.container = container::avi;
    s.destfile = "out.avi";
    s.audio_format = audio_format::audio_page;
    s.audio_codec = audio::mp3lame;
    s.bitrate = 128;
    const JobPlan avi = plan_job(s, cut_source(), {EncoderForms::current, job_folder});
    ASSERT_FALSE(avi.refusal) << *avi.refusal;
    ASSERT_EQ(avi.count(), 2);
    EXPECT_NE(avi.passes[1].command.find(" -c:a libmp3lame -b:a 128k -f avi "), std::string::npos)
        << avi.passes[1].command;
}

// Deinterlacing and a burned track take the pipe without a trim; a subtitle file in a whole job is the encoder's.
TEST(PlanJob, DeinterlacingAndSubtitlesGoWhereTheyKeepEveryFrame) {
    struct Case {
        const char* name;
        void (*change)(EncodeSettings&, JobFacts&);
        std::string in_encoder_line;
    };
    const std::vector<Case> cases = {
        {"deinterlace on", [](EncodeSettings& s, JobFacts&) { s.deinterlace = deinterlace::on; },
         "-filter_complex '[0:v:0]yadif=0[v]' -map '[v]'"},
        {"when interlaced, an interlaced source",
         [](EncodeSettings& s, JobFacts& f) {
             s.deinterlace = deinterlace::when_interlaced;
             f.picture.field_order = "tt";
         },
         "'[0:v:0]yadif=0[v]'"},
        {"when interlaced, a progressive source",
         [](EncodeSettings& s, JobFacts& f) {
             s.deinterlace = deinterlace::when_interlaced;
             f.picture.field_order = "progressive";
         },
         "-i \"file:in.avi\" -map 0:v:0 -fps_mode passthrough"},
        {"a text track",
         [](EncodeSettings& s, JobFacts& f) {
             s.subtitle_track = 2;
             f.subtitle_codecs = {"dvd_subtitle", "subrip"};
             f.subtitle_codecs_known = true;
         },
         "'[0:v:0]subtitles=filename=file\\\\:in.avi:si=1[v]'"},
        {"a file in a pipe job",
         [](EncodeSettings& s, JobFacts&) {
             s.deinterlace = deinterlace::on;
             s.subtitle_file = "words.srt";
         },
         "-noautoexpand -sub \"words.srt\" -ass -o "},
    };
    for (const Case& c : cases) {
        EncodeSettings s = muxed_job(0);
        JobFacts facts = two_tracks();
        c.change(s, facts);
        const JobPlan plan = plan_job(s, facts, {EncoderForms::current, job_folder});
        ASSERT_FALSE(plan.refusal) << c.name << ": " << *plan.refusal;
        EXPECT_NE(plan.passes[0].command.find(c.in_encoder_line), std::string::npos)
            << c.name << ": " << plan.passes[0].command;
        EXPECT_EQ(plan.passes[0].command.find("trim="), std::string::npos) << c.name;
        EXPECT_FALSE(plan.range) << c.name;
    }
    // A subtitle file in a whole job: the encoder draws it, on the source as it reads it.
    EncodeSettings s = lavc_job(passes::disabled);
    s.subtitle_file = "words.srt";
    const JobPlan plan = plan_job(s, current_forms(), {EncoderForms::current, job_folder});
    ASSERT_FALSE(plan.refusal) << *plan.refusal;
    ASSERT_EQ(plan.count(), 1);
    EXPECT_TRUE(plan.passes[0].command.starts_with("\"mencoder\" \"in.avi\" -sub \"words.srt\" -ass -o "))
        << plan.passes[0].command;
}

// What the checks refuse of a range and of subtitles, each naming the setting and what to do; nothing is run.
TEST(PlanJob, RangeAndSubtitlesTheSourceCannotTakeAreRefused) {
    struct Case {
        const char* name;
        void (*change)(EncodeSettings&, JobFacts&);
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"a source that cannot be cut",
         [](EncodeSettings& s, JobFacts& f) {
             s.range_start = "1";
             f.source_frames.reset();
             f.source_frames_failure = "its frame rate varies";
         },
         "range_start: the source cannot be cut by its frames (its frame rate varies): clear range_start and "
         "range_end"},
        {"a start past the end", [](EncodeSettings& s, JobFacts&) { s.range_start = "12"; },
         "range_start: the range starts at 0:12.000 but the source ends at 0:10.000: set a start before its end"},
        {"an end before the start",
         [](EncodeSettings& s, JobFacts&) {
             s.range_start = "5";
             s.range_end = "4";
         },
         "range_end: the range ends at 0:04.000, not after its start at 0:05.000: set a later end, or a length "
         "after the start (+30)"},
        {"a subtitle file that is not there",
         [](EncodeSettings& s, JobFacts& f) {
             s.subtitle_file = "gone.srt";
             f.subtitle_file_exists = false;
         },
         "subtitle_file: \"gone.srt\" is not there: pick the subtitle file, or clear subtitle_file"},
        {"a track the source does not have",
         [](EncodeSettings& s, JobFacts& f) {
             s.subtitle_track = 2;
             f.subtitle_codecs = {"subrip"};
             f.subtitle_codecs_known = true;
         },
         "subtitle_track: the source has 1 subtitle track, not a track 2: set it to 1, or 0 for none"},
        {"tracks ffprobe could not list", [](EncodeSettings& s, JobFacts&) { s.subtitle_track = 1; },
         "subtitle_track: ffprobe could not list the source's subtitle tracks: set subtitle_track to 0"},
        {"a range without ffmpeg",
         [](EncodeSettings& s, JobFacts& f) {
             s = lavc_job(passes::disabled);
             s.range_end = "5";
             f.ffmpeg.clear();
         },
         "range_end 5 needs ffmpeg, which is not installed: install the ffmpeg package, or set the formats page "
         "back to its built-in values"},
    };
    for (const Case& c : cases) {
        EncodeSettings s = muxed_job(0);
        JobFacts facts = cut_source();
        c.change(s, facts);
        const JobPlan plan = plan_job(s, facts, {EncoderForms::current, job_folder});
        EXPECT_EQ(plan.refusal.value_or(""), c.refusal) << c.name;
        EXPECT_TRUE(plan.passes.empty()) << c.name;
    }
}

struct WantedCase {
    const char* name;
    std::function<void(EncodeSettings&, JobFacts&)> change;
    std::optional<WantedStreams> wanted;
};

class Wanted : public testing::TestWithParam<WantedCase> {};

// The streams a job's file is checked for at its end: none asked of a job with the built-in formats page.
TEST_P(Wanted, FollowTheFormatsPageAndTheSourcesTracks) {
    EncodeSettings s = muxed_job(0);
    JobFacts facts = two_tracks();
    GetParam().change(s, facts);
    EXPECT_EQ(plan_job(s, facts, {EncoderForms::current, job_folder}).wanted, GetParam().wanted);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, Wanted,
    testing::Values(WantedCase{"built_in_formats_page",
                               [](EncodeSettings& s, JobFacts&) { s = lavc_job(passes::disabled); }, std::nullopt},
                    WantedCase{"aac", [](EncodeSettings&, JobFacts&) {}, WantedStreams{container::mp4, "h264", "aac"}},
                    WantedCase{"copy_of_the_second_track",
                               [](EncodeSettings& s, JobFacts&) {
                                   s.destfile = "out.mkv";
                                   s.container = container::mkv;
                                   s.video_format = video_format::h265;
                                   s.audio_format = audio_format::audio_page;
                                   s.audio_codec = audio::copy;
                                   s.audio_track = 2;
                               },
                               WantedStreams{container::mkv, "hevc", "ac3"}},
                    WantedCase{"mp3_of_the_encoder_in_avi",
                               [](EncodeSettings& s, JobFacts&) {
                                   s.destfile = "out.avi";
                                   s.container = container::avi;
                                   s.audio_format = audio_format::audio_page;
                                   s.audio_codec = audio::mp3lame;
                               },
                               WantedStreams{container::avi, "h264", "mp3"}},
                    WantedCase{"pcm_of_the_video_page_job",
                               [](EncodeSettings& s, JobFacts&) {
                                   s.destfile = "out.mkv";
                                   s.container = container::mkv;
                                   s.video_format = video_format::video_page;
                                   s.autopass = passes::two;
                                   s.audio_format = audio_format::audio_page;
                                   s.audio_codec = audio::pcm;
                               },
                               WantedStreams{container::mkv, "mpeg4", "pcm_s16le"}},
                    WantedCase{"source_without_sound", [](EncodeSettings&, JobFacts& f) { f.sound_tracks.clear(); },
                               WantedStreams{container::mp4, "h264", ""}},
                    WantedCase{"tracks_not_known", [](EncodeSettings&, JobFacts& f) { f.sound_tracks_known = false; },
                               WantedStreams{container::mp4, "h264", std::nullopt}}),
    test_support::ParamName{});

// A muxed job split into chunks: the chunks' pass joins the picture alone into the job's folder, without an audio
// part, and the mux step puts it in the destination with the source's sound, as a whole muxed job's does.
TEST(PlanJob, SplitMuxedJobJoinsThePictureThenMuxesIt) {
    const JobPlan plan = plan_job(muxed_job(0), two_tracks(), {EncoderForms::current, job_folder}, split_in(3));
    ASSERT_FALSE(plan.refusal) << *plan.refusal;
    ASSERT_TRUE(plan.chunks);
    ASSERT_EQ(plan.count(), 2);
    EXPECT_EQ(plan.passes[0].output, (PassOutput{job_folder + "/video.avi", true}));
    EXPECT_EQ(plan.passes[1].role, PassRole::mux);
    EXPECT_EQ(plan.passes[1].output, (PassOutput{"./out.mp4.kovrel-AbC123.part", false, container::mp4}));
    EXPECT_TRUE(plan.passes[1].files.empty());
    const std::string& script = plan.passes[0].files.at(0).text;
    EXPECT_EQ(occurrences(script, "-ovc x264 "), 3u);
    EXPECT_EQ(occurrences(script, ":bframes=0"), 3u);  // the mux step could not time B-frames
    EXPECT_EQ(occurrences(script, "/audio"), 0u);
    EXPECT_NE(script.find("-c copy -f avi -y \"file:" + job_folder + "/video.avi\""), std::string::npos) << script;
    EXPECT_NE(plan.passes[1].command.find("-i \"file:" + job_folder + "/video.avi\""), std::string::npos);
    EXPECT_NE(plan.passes[1].command.find(" -c:a aac "), std::string::npos);
    EXPECT_EQ(plan.note, "");
}

// What cannot be split runs whole and says why: a two-pass H.264 job, whose bits x264 shares out over what its
// first pass saw.
TEST(PlanJob, TwoPassH264JobRunsWhole) {
    EXPECT_EQ(split_refusal(muxed_job(1), EncoderForms::current),
              "a two-pass H.264 job runs whole, so that x264 shares the bits out over the whole film");
    EXPECT_FALSE(split_refusal(muxed_job(0), EncoderForms::current));
}

TEST(Sequencer, StoppedOrNotStartedEndsTheJobAtItsPass) {
    PassSequencer two(plan_job(lavc_job(passes::two), {}, {}));
    ASSERT_EQ(two.start().pass->number, 1);
    ASSERT_EQ(two.complete(clean).pass->number, 2);
    EXPECT_EQ(outcome_line(two.stopped("").outcome), "stopped at pass 2 of 2");
    PassSequencer kept(plan_job(lavc_job(passes::two), {}, {}));
    kept.start();
    EXPECT_EQ(outcome_line(kept.stopped("out.avi").outcome), "stopped at pass 1 of 2, out.avi is incomplete");
    // A stop the user did not ask for says why it came.
    EXPECT_EQ(outcome_line(kept.stopped("out.avi", "the job watcher has ended").outcome),
              "stopped at pass 1 of 2, out.avi is incomplete: the job watcher has ended");
    PassSequencer refused_start(plan_job(lavc_job(passes::disabled), {}, {}));
    refused_start.start();
    EXPECT_EQ(outcome_line(refused_start.not_started("the encoder process could not be started").outcome),
              "pass 1 of 1 failed: the encoder process could not be started");
}

}  // namespace
}  // namespace kovrel::core
