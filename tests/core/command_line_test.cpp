/*
 * Checks that encoder settings turn into exactly the expected command lines, first as text and
 * then as arguments received through a real shell. Most tests start from an example job, change a
 * few settings and call build, which packs the builder's result, command and messages into one
 * value; job_commands does the same for each pass of a plan. Table-driven suites hold a change to
 * the settings beside the text it must produce, in the classic forms or in those of the current
 * encoder. The ShellRun tests put a recording script in the place of the encoder or ffmpeg, so
 * that quoting is judged by the arguments that arrive.
 */
#include "core/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/field_table.h"
#include "core/formats_job.h"
#include "core/passes.h"
#include "tests/support/files.h"
#include "tests/support/hostile_values.h"
#include "tests/support/known_jobs.h"
#include "tests/support/rows.h"
#include "tests/support/temp_dir.h"

namespace kovrel::core {
namespace {

using test_support::frameno_copy_job;
using test_support::KnownJob;
using test_support::ParamName;
using test_support::PrintTo;
using test_support::single_pass_mp3_job;
using test_support::three_pass_mp3_job;

// Outcome of one build. The command is filled only when ok is true, while messages holds whatever
// the builder printed, so a failing check can show the reason.
struct Built {
    bool ok = false;
    std::string command;
    std::string messages;
};

// The folder a job with today's encoder keeps its temporary files in.
const CommandContext current{EncoderForms::current, "/run/user/1000/kovrel-job-AbC123"};

// Each call has its own buffer and sink, so no text is carried from one build to the next. Callers
// that give no context get the classic forms, with -vop and plain temporary file names.
Built build(const EncodeSettings& s, int8_t passes_left, const CommandContext& context = {}) {
    CommandBuffer buffer;
    StringSink sink;
    Built b;
    b.ok = build_command_line(s, passes_left, context, buffer, sink);
    // The view points into the local buffer, so it is copied before the buffer goes out of scope.
    // After a failure the command is left empty, and a partly written one cannot be mistaken for a
    // result.
    b.command = b.ok ? std::string(buffer.view()) : std::string();
    b.messages = sink.text();
    return b;
}

// Builds the passes in the plan's order. The builder takes a countdown instead of a pass number: 3
// is the sound pass of a three-pass job, 2 writes vpass=1, 1 writes vpass=2, and 0 means a single
// pass. A pass that fails to build adds an empty string, so the list keeps its length and the
// comparison shows which pass went wrong.
std::vector<std::string> job_commands(const EncodeSettings& s, const CommandContext& context = {}) {
    std::vector<std::string> lines;
    for (const PassRecord& pass : pass_plan(s.autopass)) {
        lines.push_back(build(s, builder_passes_left(pass), context).command);
    }
    return lines;
}

class KnownJobs : public testing::TestWithParam<KnownJob> {};

// Comparing whole lists catches a missing or extra pass as well as a changed byte. No context is
// passed, so these jobs are held to the classic forms.
TEST_P(KnownJobs, ComeOutByteForByte) {
    EXPECT_EQ(job_commands(GetParam().settings), GetParam().commands);
}

// The lambda takes the test's name from the job. GoogleTest needs such names to be unique in the
// suite and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Classic, KnownJobs, testing::ValuesIn(test_support::known_jobs()),
                         [](const testing::TestParamInfo<KnownJob>& p) { return p.param.name; });

// Follows the temporary files through a job. The first pass writes the sound to frameno.avi in the
// job's folder; the next two read it back with -audiofile and copy it, and both name the same
// divx2pass.log, since the vpass=2 run needs the statistics that the vpass=1 run leaves there. The
// double and triple spaces are part of the expected text.
TEST(BuildCommandLine, ThreePassJobForTodaysEncoder) {
    const std::string folder = current.job_folder;
    EXPECT_EQ(job_commands(three_pass_mp3_job(), current),
              (std::vector<std::string>{
                  "\"mencoder\" \"Work:in.mpg\" -o \"" + folder +
                      "/frameno.avi\"  -ovc frameno  -oac mp3lame -lameopts vbr=2:q=4:aq=2:vol=0 -mc 0 -noskip ",
                  "\"mencoder\" \"Work:in.mpg\" -o \"Work:out.avi\" -passlogfile \"" + folder +
                      "/divx2pass.log\"  -ovc lavc -lavcopts vcodec=mpeg4:vpass=1:vbitrate=1000   -audiofile \"" +
                      folder + "/frameno.avi\" -oac copy  -mc 0 -noskip ",
                  "\"mencoder\" \"Work:in.mpg\" -o \"Work:out.avi\" -passlogfile \"" + folder +
                      "/divx2pass.log\"  -ovc lavc -lavcopts vcodec=mpeg4:vpass=2:vbitrate=1000   -audiofile \"" +
                      folder + "/frameno.avi\" -oac copy  -mc 0 -noskip ",
              }));
}

// The lavc table's order is the window's: vrc_maxrate comes before vrc_minrate, unlike in the settings file.
TEST(BuildCommandLine, EveryLavcOptionInTheTablesOrder) {
    // The values are filled in first and the options switched on afterwards, in the loop below. A
    // value alone writes nothing, because each option also depends on its own checkbox.
    EncodeSettings s = single_pass_mp3_job();
    s.vqmin = 3;
    s.vqscale = 5;
    s.vqmax = 30;
    s.mbqmin = 4;
    s.mbqmax = 29;
    s.vqdiff = 6;
    s.vmax_b_frames = 2;
    s.vme = 5;
    // This one is a switch and needs both its value and its checkbox: left at 0 it would be
    // missing from the command even when checked, as vhq_checked_but_off shows.
    s.vhq = 1;
    s.v4mv = 1;
    s.keyint = 100;
    s.vpass = 2;
    s.vbitrate = 1200;
    s.vratetol = 900;
    // Set before vrc_minrate here, but the order of these assignments has no effect on the
    // command. An empty rate would be written too once checked, as ":vrc_maxrate=" with nothing
    // after it.
    s.vrc_maxrate = "2000";
    s.vrc_minrate = "100";
    s.vrc_buf_size = "300";
    s.vb_qfactor = "1.5";
    s.vi_qfactor = "0.9";
    s.vb_qoffset = "1.1";
    s.vi_qoffset = "0.1";
    s.vqblur = "0.4";
    s.vqcomp = "0.6";
    s.vrc_eq = "tex";
    s.vrc_init_cplx = "7";
    // Walks the field table instead of naming the checkboxes, so an option added to the table with
    // a lavc form is switched on here as well. enabled_by leads from the option to the setting
    // that turns it on.
    for (const FieldInfo& f : fields()) {
        if (f.lavc != LavcForm::none) {
            set_number(s, field(f.enabled_by), 1);
        }
    }
    // With 0 passes left, vpass is taken from the settings, here 2. In a job of several passes the
    // countdown decides it instead.
    EXPECT_EQ(build(s, 0).command,
              "\"mencoder\" \"Work:in.mpg\" -o \"Work:out.avi\"  -ovc lavc -lavcopts "
              "vcodec=mpeg4:vqmin=3:vqscale=5:vqmax=30:mbqmin=4:mbqmax=29:vqdiff=6:vmax_b_frames=2:vme=5:vhq=1:v4mv=1:"
              "keyint=100:vpass=2:vbitrate=1200:vratetol=900:vrc_maxrate=2000:vrc_minrate=100:vrc_buf_size=300:"
              "vb_qfactor=1.5:vi_qfactor=0.9:vb_qoffset=1.1:vi_qoffset=0.1:vqblur=0.4:vqcomp=0.6:vrc_eq=tex:"
              "vrc_init_cplx=7   -oac mp3lame -lameopts cbr:br=128:ratio=5:vol=0 ");
}

// One fragment that must (or must not) appear in the command built from changed example settings.
struct FragmentCase {
    // Becomes the test's name, so it must be unique in the table and fit an identifier.
    const char* name;
    // Applied to a fresh single-pass MP3 job, so a case states only what differs from that job and
    // cases cannot affect each other.
    std::function<void(EncodeSettings&)> change;
    // The builder's countdown: 0 for a single pass, otherwise the passes still to run, this one
    // included. It is given apart from autopass, so a case that depends on both has to set both.
    int8_t passes_left;
    // Often includes the spaces or the options on either side, so that position and spacing are
    // checked and not just presence.
    std::string fragment;
    // When false, the build must still succeed but the fragment must be absent.
    bool present;
    // Last and with a default, so that cases for the classic forms can leave it out.
    EncoderForms forms = EncoderForms::classic;
};

class CommandFragment : public testing::TestWithParam<FragmentCase> {};

// Makes a change that scales to 320x240 with the given scaler, numbered as in the window. The
// number is captured by value because the returned function runs long after this call has ended.
std::function<void(EncodeSettings&)> scaled(int32_t sws) {
    return [sws](EncodeSettings& s) {
        s.effects_enabled = true;
        s.scale_x = "320";
        s.scale_y = "240";
        s.sws = sws;
    };
}

// The number counts quarter turns clockwise: 1, 2 and 3 stand for 90, 180 and 270 degrees.
std::function<void(EncodeSettings&)> rotated(int32_t rotate) {
    return [rotate](EncodeSettings& s) {
        s.effects_enabled = true;
        s.rotate = rotate;
    };
}

TEST_P(CommandFragment, AppearsExactlyWhenItsConditionHolds) {
    const FragmentCase& c = GetParam();
    EncodeSettings s = single_pass_mp3_job();
    c.change(s);
    // A case names only the forms it wants. The current ones come with the fixed job folder, which
    // is why that path appears in their expected fragments.
    const Built b = build(s, c.passes_left, c.forms == EncoderForms::current ? current : CommandContext{});
    // Must stop the test here: a failed build leaves the command empty, and a case that expects
    // its fragment to be absent would then pass for the wrong reason.
    ASSERT_TRUE(b.ok) << b.messages;
    // One comparison covers both directions, and the whole command is printed because a bare true
    // or false would not show what was written instead.
    EXPECT_EQ(b.command.find(c.fragment) != std::string::npos, c.present) << b.command;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandFragment,
    testing::Values(
        // A local path the encoder would read as a URL is given as the same file; other paths stay as they are.
        FragmentCase{"url_like_source_local", [](EncodeSettings& s) { s.srcfile = "http://127.0.0.1:9/c.avi"; }, 0,
                     "\"mencoder\" \"./http:/127.0.0.1:9/c.avi\" ", true},
        FragmentCase{"scheme_source_local", [](EncodeSettings& s) { s.srcfile = "dvd:1"; }, 0,
                     "\"mencoder\" \"./dvd:1\" ", true},
        FragmentCase{"url_deeper_source_local", [](EncodeSettings& s) { s.srcfile = "/m/a//ftp://x/c.avi"; }, 0,
                     "\"mencoder\" \"/m/a/ftp:/x/c.avi\" ", true},
        FragmentCase{"colon_after_slash_kept", [](EncodeSettings& s) { s.srcfile = "clips/a:b.avi"; }, 0,
                     "\"mencoder\" \"clips/a:b.avi\" ", true},
        FragmentCase{"vpass_1_in_first_of_two", [](EncodeSettings&) {}, 2, ":vpass=1", true},
        FragmentCase{"vpass_2_in_last", [](EncodeSettings&) {}, 1, ":vpass=2", true},
        FragmentCase{"no_vpass_single_unchecked", [](EncodeSettings& s) { s.vpass = 2; }, 0, ":vpass", false},
        FragmentCase{"vpass_single_checked",
                     [](EncodeSettings& s) {
                         // Pairs with the case before it, which sets the same number without the
                         // checkbox and expects no vpass. In a single pass the number is written
                         // only on request.
                         s.vpass = 2;
                         s.vpass_enabled = true;
                     },
                     0, ":vpass=2", true},
        FragmentCase{"vhq_checked_but_off", [](EncodeSettings& s) { s.vhq_enabled = true; }, 0, ":vhq", false},
        FragmentCase{"v4mv_on_unchecked", [](EncodeSettings& s) { s.v4mv = 1; }, 0, ":v4mv", false},
        FragmentCase{"empty_rate_written", [](EncodeSettings& s) { s.vrc_maxrate_enabled = true; }, 0,
                     ":vrc_maxrate= ", true},
        FragmentCase{"crop_needs_height",
                     [](EncodeSettings& s) {
                         // A width without a height drops the crop filter altogether; no zero is
                         // filled in for the missing size.
                         s.effects_enabled = true;
                         s.crop_width = "704";
                         s.crop_height = "";
                     },
                     0, "crop=", false},
        FragmentCase{"crop_empty_offsets_are_zero",
                     [](EncodeSettings& s) {
                         // Sizes must be present, but empty offsets count as 0, and the text
                         // "12.5" is written as the whole number 12. Together that gives
                         // crop=704:12:0:0.
                         s.effects_enabled = true;
                         s.crop_width = "704";
                         s.crop_height = "12.5";
                         s.crop_x = "";
                         s.crop_y = "";
                     },
                     0, "-vop crop=704:12:0:0  ", true},
        FragmentCase{"sws_zero_before_vop",
                     [](EncodeSettings& s) {
                         // No scaler is chosen, so the example job's 0 is used. It is still
                         // written, because scaling brings -sws with it, and it stands in front of
                         // -vop as an option of its own.
                         s.effects_enabled = true;
                         s.scale_x = "320";
                         s.scale_y = "240";
                     },
                     0, "vbitrate=800  -sws 0 -vop scale=320:240  -oac", true},
        FragmentCase{"mirror_then_flip",
                     [](EncodeSettings& s) {
                         // Without scaling there is no -sws. The active filters share one -vop,
                         // joined by a comma with mirror ahead of flip.
                         s.effects_enabled = true;
                         s.mirror = 1;
                         s.flip = 1;
                     },
                     0, "vbitrate=800 -vop mirror,flip  -oac", true},
        FragmentCase{"effects_off_write_nothing",
                     [](EncodeSettings& s) {
                         // The filters have values but effects_enabled is not set, so nothing is
                         // written for them and only the spaces between the video and audio
                         // options remain.
                         s.mirror = 1;
                         s.scale_x = "320";
                         s.scale_y = "240";
                     },
                     0, "vbitrate=800   -oac", true},
        FragmentCase{"no_active_filter_no_vop", [](EncodeSettings& s) { s.effects_enabled = true; }, 0,
                     "vbitrate=800   -oac", true},
        FragmentCase{"lame_copied_in_three_pass", [](EncodeSettings& s) { s.autopass = passes::three; }, 2,
                     " -oac copy  ", true},
        FragmentCase{"lame_kept_in_two_pass", [](EncodeSettings& s) { s.autopass = passes::two; }, 1,
                     " -oac mp3lame -lameopts cbr:br=128", true},
        FragmentCase{"frameno_keeps_pcm_in_three_pass",
                     [](EncodeSettings& s) {
                         // Later passes of a three-pass job copy MP3 sound from frameno.avi, as
                         // lame_copied_in_three_pass shows. With frameno chosen as the picture
                         // codec and PCM as the sound, the chosen sound codec is written instead.
                         s.autopass = passes::three;
                         s.video_codec = codec::frameno;
                         s.audio_codec = audio::pcm;
                     },
                     1, " -oac pcm  ", true},
        FragmentCase{"vbr_cbr_method_is_zero",
                     [](EncodeSettings& s) {
                         // Method 0 is a real choice and not a missing value: it is written as
                         // vbr=0 with both quality numbers, and no br= is added.
                         s.mp3_type = mp3::vbr;
                         s.vbr_method = 0;
                     },
                     0, "-lameopts vbr=0:q=0:aq=0:ratio=5:vol=0 ", true},
        FragmentCase{"abr_has_bitrate_not_quality", [](EncodeSettings& s) { s.mp3_type = mp3::abr; }, 0,
                     "-lameopts abr:br=128:ratio=5:vol=0 ", true},
        FragmentCase{"dvd_unit_zero",
                     [](EncodeSettings& s) {
                         // Titles are counted from 0 in the settings and from 1 on the command
                         // line, so 26 becomes -dvd 27. Unit 0 is a valid unit and is still
                         // written after the device, as ":0".
                         s.source_type = source::dvd;
                         s.dvd_unit = 0;
                         s.dvd_title = 26;
                     },
                     0, "-dvd 27 -dvd-device ide.device:0 -o", true},
        FragmentCase{"first_of_three_ignores_lavc_and_effects",
                     [](EncodeSettings& s) {
                         // A countdown of 3 is enough to select the sound pass. That pass writes
                         // frameno.avi, so an empty destination is no error here, although it is
                         // one in the no_output case with 1 pass left. The mirror filter is left
                         // out as well.
                         s.effects_enabled = true;
                         s.mirror = 1;
                         s.destfile = "";
                     },
                     3, "-o frameno.avi  -ovc frameno  -oac mp3lame", true},
        // The window's scalers by the encoder's own numbers, which skip two the window does not offer.
        FragmentCase{"sws_nearest_neighbour_is_four", scaled(3), 0, " -sws 4 -vop scale=320:240 ", true},
        FragmentCase{"sws_luma_bicubic_is_six", scaled(4), 0, " -sws 6 -vop", true},
        FragmentCase{"sws_bicubic_spline_is_ten", scaled(8), 0, " -sws 10 -vf", true, EncoderForms::current},
        FragmentCase{"flip_alone_gets_a_copy_today",
                     [](EncodeSettings& s) {
                         // In the current forms a flip that stands first gets a scale filter in
                         // front of it. With mirror ahead of it, as in the next case, it does not,
                         // and the classic form writes it bare.
                         s.effects_enabled = true;
                         s.flip = 1;
                     },
                     0, "-vf scale,flip  ", true, EncoderForms::current},
        FragmentCase{"flip_after_mirror_as_it_is",
                     [](EncodeSettings& s) {
                         s.effects_enabled = true;
                         s.mirror = 1;
                         s.flip = 1;
                     },
                     0, "-vf mirror,flip  ", true, EncoderForms::current},
        FragmentCase{"flip_alone_classic",
                     [](EncodeSettings& s) {
                         s.effects_enabled = true;
                         s.flip = 1;
                     },
                     0, "-vop flip  ", true},
        // The rotate filter turns a quarter at a time, clockwise with 1 and counter-clockwise with 2.
        FragmentCase{"rotate_90_is_one_turn_clockwise", rotated(1), 0, "-vop rotate=1  ", true},
        FragmentCase{"rotate_180_is_two_turns", rotated(2), 0, "-vop rotate=1,rotate=1  ", true},
        FragmentCase{"rotate_270_is_one_turn_counter_clockwise", rotated(3), 0, "-vop rotate=2  ", true},
        FragmentCase{"rotate_270_today", rotated(3), 0, "-vf rotate=2  ", true, EncoderForms::current},
        // A path that begins with "-" stays a file name for the encoder, in both forms.
        FragmentCase{"dash_source", [](EncodeSettings& s) { s.srcfile = "-o"; }, 0, "\"mencoder\" \"./-o\" -o ", true},
        FragmentCase{"dash_destination", [](EncodeSettings& s) { s.destfile = "-x.avi"; }, 0, "-o \"./-x.avi\"  ", true,
                     EncoderForms::current},
        FragmentCase{"absolute_path_kept", [](EncodeSettings& s) { s.destfile = "/v/-x.avi"; }, 0, "-o \"/v/-x.avi\"  ",
                     true},
        // Today's encoder: filters, DVD titles, libavcodec's own options and the three-pass audio.
        FragmentCase{"vf_today",
                     [](EncodeSettings& s) {
                         // The same scaling as in the classic form, with -vf in place of -vop. The
                         // -sws option keeps its place, and scale comes before mirror in the list.
                         s.effects_enabled = true;
                         s.scale_x = "320";
                         s.scale_y = "240";
                         s.mirror = 1;
                     },
                     0, "vbitrate=800  -sws 0 -vf scale=320:240,mirror  -oac", true, EncoderForms::current},
        FragmentCase{"dvd_url_without_unit",
                     [](EncodeSettings& s) {
                         s.source_type = source::dvd;
                         s.dvd_device = "/dev/sr0";
                         s.dvd_title = 2;
                     },
                     0, "\"mencoder\" dvd://3 -dvd-device /dev/sr0 -o \"Work:out.avi\" ", true, EncoderForms::current},
        FragmentCase{"avoptions_gathered_in_one_o",
                     [](EncodeSettings& s) {
                         // Three of these options go by libavcodec's own names and are gathered,
                         // separated by commas, in a single o= at the end of the list; vme 5
                         // becomes motion_est=xone. vqmin stays among the ordinary options with
                         // the example job's value of 2, ahead of vbitrate.
                         s.vme_enabled = true;
                         s.vme = 5;
                         s.vrc_eq_enabled = true;
                         s.vrc_eq = "tex";
                         s.vrc_init_cplx_enabled = true;
                         s.vrc_init_cplx = "300";
                         s.vqmin_enabled = true;
                     },
                     0, "vcodec=mpeg4:vqmin=2:vbitrate=800:o=motion_est=xone,rc_eq=tex,rc_init_cplx=300   -oac", true,
                     EncoderForms::current},
        FragmentCase{"vme_none_is_zero",
                     [](EncodeSettings& s) {
                         // 0 is a method of its own here, so the checked option is written as
                         // motion_est=zero and not skipped.
                         s.vme_enabled = true;
                         s.vme = 0;
                     },
                     0, ":o=motion_est=zero ", true, EncoderForms::current},
        FragmentCase{"unchecked_avoption_not_written", [](EncodeSettings& s) { s.vrc_eq = "tex"; }, 0, "o=", false,
                     EncoderForms::current},
        FragmentCase{"frameno_in_the_jobs_folder", [](EncodeSettings& s) { s.autopass = passes::three; }, 3,
                     "-o \"/run/user/1000/kovrel-job-AbC123/frameno.avi\"  -ovc frameno  -oac mp3lame", true,
                     EncoderForms::current},
        FragmentCase{"audio_read_from_frameno", [](EncodeSettings& s) { s.autopass = passes::three; }, 2,
                     "   -audiofile \"/run/user/1000/kovrel-job-AbC123/frameno.avi\" -oac copy  ", true,
                     EncoderForms::current},
        FragmentCase{"pass_log_in_the_jobs_folder", [](EncodeSettings& s) { s.autopass = passes::two; }, 1,
                     "-o \"Work:out.avi\" -passlogfile \"/run/user/1000/kovrel-job-AbC123/divx2pass.log\"  -ovc lavc",
                     true, EncoderForms::current},
        FragmentCase{"single_pass_keeps_its_own_log", [](EncodeSettings& s) { s.vpass_enabled = true; }, 0,
                     "-passlogfile", false, EncoderForms::current},
        // LAME's ratio overrides the bitrate asked for: only VBR's cbr method, which has none, keeps it.
        FragmentCase{"cbr_without_ratio", [](EncodeSettings&) {}, 0, "-lameopts cbr:br=128:vol=0 ", true,
                     EncoderForms::current},
        FragmentCase{"abr_without_ratio", [](EncodeSettings& s) { s.mp3_type = mp3::abr; }, 0,
                     "-lameopts abr:br=128:vol=0 ", true, EncoderForms::current},
        FragmentCase{"vbr_without_ratio",
                     [](EncodeSettings& s) {
                         // Here ratio=5 is missing because the method is 4. The next case differs
                         // only in using method 0, and there it is written.
                         s.mp3_type = mp3::vbr;
                         s.vbr_method = 4;
                     },
                     0, "-lameopts vbr=4:q=0:aq=0:vol=0 ", true, EncoderForms::current},
        FragmentCase{"vbr_cbr_method_keeps_ratio",
                     [](EncodeSettings& s) {
                         s.mp3_type = mp3::vbr;
                         s.vbr_method = 0;
                     },
                     0, "-lameopts vbr=0:q=0:aq=0:ratio=5:vol=0 ", true, EncoderForms::current}),
    [](const testing::TestParamInfo<FragmentCase>& p) { return std::string(p.param.name); });

struct FailureCase {
    const char* name;
    std::function<void(EncodeSettings&)> change;
    int8_t passes_left;
    // The complete text the builder must print, final newline included.
    std::string message;
};

class CommandFailure : public testing::TestWithParam<FailureCase> {};

// The messages are compared for equality, not searched, so a second message after the first would
// fail the test. That holds the builder to stopping at the first check that fails.
TEST_P(CommandFailure, PrintsTheFirstFailingCheckOnly) {
    const FailureCase& c = GetParam();
    EncodeSettings s = single_pass_mp3_job();
    c.change(s);
    const Built b = build(s, c.passes_left);
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.messages, c.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandFailure,
                         testing::Values(FailureCase{"exe_before_source",
                                                     [](EncodeSettings& s) {
                                                         // Three texts are missing at once, but only the
                                                         // executable's message is expected. This fixes its
                                                         // check ahead of those for the source and the
                                                         // destination.
                                                         s.mencoder_exe = "";
                                                         s.srcfile = "";
                                                         s.destfile = "";
                                                     },
                                                     0, "you forget to fill mencoder exe string\n"},
                                         FailureCase{"no_input", [](EncodeSettings& s) { s.srcfile = ""; }, 0,
                                                     "you forget to fill the input string\n"},
                                         FailureCase{"no_dvd_device",
                                                     [](EncodeSettings& s) {
                                                         // The example job still has a source file, but a DVD
                                                         // source is judged by its device instead.
                                                         s.source_type = source::dvd;
                                                         s.dvd_device = "";
                                                     },
                                                     0, "you forget to fill the dvd device string\n"},
                                         FailureCase{"vcd", [](EncodeSettings& s) { s.source_type = source::vcd; }, 0,
                                                     "this input is not supported by the gui for now\n"},
                                         FailureCase{"sequence",
                                                     [](EncodeSettings& s) { s.source_type = source::sequence; }, 0,
                                                     "this input is not supported by the gui for now\n"},
                                         FailureCase{"no_output", [](EncodeSettings& s) { s.destfile = ""; }, 1,
                                                     "you forget to fill the output string\n"},
                                         FailureCase{"too_long",
                                                     [](EncodeSettings& s) {
                                                         // With these fields filled in, the checks for empty
                                                         // text pass and only the length can fail. The four
                                                         // texts alone come to 4 x 501 = 2004 characters. The
                                                         // equation counts towards that only because its
                                                         // checkbox is set as well.
                                                         s.mencoder_exe = std::string(501, 'm');
                                                         s.srcfile = std::string(501, 's');
                                                         s.destfile = std::string(501, 'd');
                                                         s.vrc_eq = std::string(501, 'e');
                                                         s.vrc_eq_enabled = true;
                                                     },
                                                     0, std::string(command_too_long_message)}),
                         [](const testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

// A single space is accepted as a source: the check for a missing text looks for the empty string
// and does not trim first.
TEST(BuildCommandLine, BlankTextIsNotEmpty) {
    EncodeSettings s = single_pass_mp3_job();
    s.srcfile = " ";
    EXPECT_TRUE(build(s, 0).ok);
}

// Tests both sides of the limit: a command of size - 1 characters must be built in full, and one
// character more must make the build fail.
TEST(BuildCommandLine, LongestCommandThatFitsUsesTheWholeBuffer) {
    EncodeSettings s = frameno_copy_job();
    const std::string base = build(s, 0).command;
    // Works because an added x needs no escaping, so each one lengthens the command by exactly one
    // character. For a buffer of 1000 and a base of 80, 919 are added and the result has 999. The
    // base has to be shorter than the buffer, since the count is unsigned and would wrap round
    // below zero.
    s.srcfile += std::string(CommandBuffer::size - 1 - base.size(), 'x');
    const Built fits = build(s, 0);
    ASSERT_TRUE(fits.ok) << fits.messages;
    EXPECT_EQ(fits.command.size(), CommandBuffer::size - 1);
    s.srcfile += "x";
    EXPECT_FALSE(build(s, 0).ok);
}

// Runs a built command through /bin/sh with a stand-in encoder that writes each argument it receives on a line
// of its own (hex-encoded, so any byte survives), and returns the arguments.
class ShellRun : public testing::Test {
  protected:
    void SetUp() override {
        recorder_ = (dir_.path() / "record-args").string();
        std::ofstream script(recorder_);
        // od prints the bytes in hex and tr strips its spaces and line breaks, so even an argument
        // that contains a newline takes one line. The -v stops od from shortening repeated rows to
        // an asterisk. An empty argument leaves an empty line and is still counted. The
        // redirection covers the whole loop, so each run replaces the record of the run before.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s' \"$a\" | od -An -tx1 -v | tr -d ' \\n'; echo; done > \""
               << (dir_.path() / "args").string() << "\"\n";
        // Closing writes out the buffered text. While the file is open for writing, the shell
        // could find it incomplete or the system could refuse to execute it.
        script.close();
        // A stream creates the file without execute permission, which the shell needs to start it
        // by its path.
        std::filesystem::permissions(recorder_, std::filesystem::perms::owner_all);
    }

    // Changes to the temporary directory first, so that a file created by a wrongly quoted text
    // lands where canary_exists looks, and so that wildcards are matched against the files there.
    // The directory is wrapped in single quotes, so its path must not contain one.
    std::vector<std::string> run(const std::string& command) {
        const std::string wrapped = "cd '" + dir_.path().string() + "' && " + command;
        EXPECT_EQ(std::system(wrapped.c_str()), 0) << command;
        std::ifstream in(dir_.path() / "args");
        std::vector<std::string> args;
        for (std::string hex; std::getline(in, hex);) {
            std::string bytes;
            // Two hex digits make one byte: "2d6f" is read back as "-o". An empty line skips the
            // loop and yields an empty argument.
            for (size_t i = 0; i + 1 < hex.size(); i += 2) {
                bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            }
            args.push_back(bytes);
        }
        return args;
    }

    // Texts such as "1;touch canary" create this file if the shell executes part of them, so its
    // presence shows that a value escaped its quotes.
    bool canary_exists() const { return std::filesystem::exists(dir_.path() / "canary"); }

    // GoogleTest builds a new fixture for each test, so each has a TempDir of its own. Within a
    // test, the turns of a loop share it.
    test_support::TempDir dir_;
    std::string recorder_;
};

// Puts the same text into the source, the destination and two lavc options at once, then into the
// DVD device, so one turn of the loop covers quoting both for whole arguments and inside a longer
// one.
TEST_F(ShellRun, HostileTextsReachTheEncoderUnchangedAndRunNothing) {
    for (const std::string& value : test_support::hostile_values) {
        EncodeSettings s = single_pass_mp3_job();
        s.mencoder_exe = recorder_;
        s.srcfile = value;
        // The added digit makes the destination differ from the source, so exchanging the two
        // would be noticed.
        s.destfile = value + "2";
        s.vrc_eq = value;
        s.vrc_eq_enabled = true;
        s.vrc_init_cplx = value;
        s.vrc_init_cplx_enabled = true;
        const std::vector<std::string> args = run(build(s, 0).command);
        // The one change expected for a file name: a leading dash gets "./" in front, so the
        // encoder does not take it for an option. The lavc values are expected without it.
        const std::string as_file = value.starts_with('-') ? "./" + value : value;
        // The script does not record its own name, so the list begins with the source. Both copies
        // of the text must stay inside the single -lavcopts argument, even where they contain
        // spaces or quotes.
        const std::vector<std::string> expected = {
            as_file,
            "-o",
            as_file + "2",
            "-ovc",
            "lavc",
            "-lavcopts",
            "vcodec=mpeg4:vbitrate=800:vrc_eq=" + value + ":vrc_init_cplx=" + value,
            "-oac",
            "mp3lame",
            "-lameopts",
            "cbr:br=128:ratio=5:vol=0"};
        EXPECT_EQ(args, expected) << value;

        // Builds the changed settings again with a DVD source. The arguments then begin with -dvd,
        // the title, -dvd-device and the device, which puts the device at index 3. The ":3" is the
        // example job's unit, and the device gets no "./" because it is not treated as a file
        // path.
        s.source_type = source::dvd;
        s.dvd_device = value;
        const std::vector<std::string> dvd_args = run(build(s, 0).command);
        // Stops the test before the index below could reach past the end of a short list.
        ASSERT_GE(dvd_args.size(), 4u);
        EXPECT_EQ(dvd_args[3], value + ":3") << value;
        // Checked after both runs, so it covers the file source and the DVD source of this turn.
        EXPECT_FALSE(canary_exists()) << value;
    }
}

TEST_F(ShellRun, DigitFieldsHeldOutsideTheirAcceptSetAreQuotedToo) {
    EncodeSettings s = single_pass_mp3_job();
    s.mencoder_exe = recorder_;
    s.vb_qfactor = "1;touch canary";  // set directly by name, bypassing the limits
    s.vb_qfactor_enabled = true;
    const std::vector<std::string> args = run(build(s, 0).command);
    // Source, -o, destination, -ovc, lavc and -lavcopts fill places 0 to 5, so the option list is
    // at 6 and at least seven arguments are needed.
    ASSERT_GE(args.size(), 7u);
    // The semicolon must arrive as plain text. Left unquoted, it would end the encoder's command
    // at that point and the shell would run the rest as a command of its own.
    EXPECT_EQ(args[6], "vcodec=mpeg4:vbitrate=800:vb_qfactor=1;touch canary");
    EXPECT_FALSE(canary_exists());
}

TEST_F(ShellRun, ExecutableWithQuotesInItsPathStillRuns) {
    // The quotes, the space and the dollar sign each have a meaning to the shell: a bare quote
    // would close the quoted word, and $x would be replaced by the value of a variable.
    const std::filesystem::path odd = dir_.path() / "my \"enc\" $x";
    // The copy keeps the execute permission given in SetUp. It also records to the same place,
    // because the path of the args file is written into the script itself.
    std::filesystem::copy_file(recorder_, odd);
    EncodeSettings s = frameno_copy_job();
    s.mencoder_exe = odd.string();
    // Finding the source as the first argument shows that the script really ran under its odd
    // name.
    EXPECT_EQ(run(build(s, 0).command).front(), "Work:in.mpg");
}

// Jobs of today's files, every pass as "show commands" and the job run it: the encoder's passes, then a muxed
// job's mux step. The settings start from a one-pass mpeg4 job at a fixed quantiser with MP3 sound.
struct FormatsJob {
    const char* name;
    std::function<void(EncodeSettings&)> change;
    // One text per step in running order, with the mux step last when the job has one.
    std::vector<std::string> lines;
};

class FormatsJobs : public testing::TestWithParam<FormatsJob> {};

// The constants below are built from this one when the program starts, in the order they are
// written, so it has to stay above them.
const std::string job_folder = "/run/user/1000/kovrel-job-AbC123";
const std::string picture = "\"" + job_folder + "/video.avi\"";
// A muxed job's picture is read by libavformat.
const std::string muxed_start = "\"mencoder\" \"in.avi\" -demuxer lavf -o ";
// Ends in the two spaces that separate the output options from -ovc, so a case continues directly
// with the codec.
const std::string pass_log = "-passlogfile \"" + job_folder + "/divx2pass.log\"  ";
// The picture is ffmpeg's input 0 and the original source its input 1, so the video is mapped from
// the first and the sound from the second. The text stops after the second -map because the track
// differs between cases. The file: prefix makes ffmpeg read each name as a local file, even if it
// contains a colon.
const std::string mux_start = "\"/usr/bin/ffmpeg\" -nostdin -v error -y -fflags +genpts -i \"file:" + job_folder +
                              "/video.avi\" -i \"file:in.avi\" -map 0:v:0 -map ";
// The picture is not encoded again; setts only shifts its timestamps so that they start at zero.
const std::string copied_picture = " -c:v copy -bsf:v setts=pts=PTS-STARTPTS:dts=DTS-STARTPTS";
// What the encoder's lavc settings would otherwise impose on x265.
const std::string x265_defaults = "qmin=-1,qmax=-1,qdiff=-1,qblur=-1,qcomp=-1,i_qfactor=-1,b_qfactor=-1,refs=-1";

// Runs a whole job through pass_commands, so the number and order of the passes are checked along
// with their text.
TEST_P(FormatsJobs, WriteEveryPassByteForByte) {
    EncodeSettings s = single_pass_mp3_job();
    s.srcfile = "in.avi";
    // Applied after the source is set, so that a case could still replace it.
    GetParam().change(s);
    CommandContext context{EncoderForms::current, job_folder};
    // The braces above fill only the forms and the folder, so the program for the mux step is set
    // separately.
    context.ffmpeg = "/usr/bin/ffmpeg";
    const PassCommands commands = pass_commands(s, context);
    // Checked ahead of the lines, so that if no commands are made the reason is reported first.
    EXPECT_EQ(commands.failure, "");
    EXPECT_EQ(commands.lines, GetParam().lines);
    // The count must agree with the commands actually made, mux step included: two H.264 passes
    // into MP4 make 3.
    EXPECT_EQ(static_cast<int32_t>(commands.lines.size()), job_pass_count(s));
}

INSTANTIATE_TEST_SUITE_P(
    Today, FormatsJobs,
    testing::Values(
        // The encoder writes the destination itself: H.264 in AVI with the audio page's sound, tune and profile
        // chosen; the video page's lavc options are not written.
        FormatsJob{"h264_in_avi",
                   [](EncodeSettings& s) {
                       // One command is enough, since the encoder can put this picture and MP3
                       // sound into AVI without a mux step. The numbers are places in lists: tune
                       // 1 is film, profile 3 is high and preset 7 is slower, counting x264's
                       // presets from ultrafast at 0.
                       s.destfile = "out.avi";
                       s.video_format = video_format::h264;
                       s.h264_tune = 1;
                       s.h264_profile = 3;
                       s.h26x_crf = 23;
                       s.h26x_preset = 7;
                   },
                   {"\"mencoder\" \"in.avi\" -o \"out.avi\"  -ovc x264 -x264encopts "
                    "preset=slower:tune=film:profile=high:crf=23:keyint=250   -oac mp3lame -lameopts "
                    "cbr:br=128:vol=0 -mc 0 -noskip "}},
        // Two passes at a bitrate replace autopass, whatever it says; the picture goes to the job's folder
        // without sound and without B-frames, and the mux step writes the MP4.
        FormatsJob{"h264_two_passes_aac_mp4",
                   [](EncodeSettings& s) {
                       s.destfile = "out.mp4";
                       s.autopass = passes::three;
                       s.container = container::mp4;
                       s.video_format = video_format::h264;
                       s.h26x_rate = h26x_rate::bitrate;
                       s.h26x_bitrate = 1500;
                       // This is a place in a list and not a number of passes: 1 selects two
                       // passes, seen as pass=1 and pass=2 in the output. Although autopass asks
                       // for three, no frameno pass appears.
                       s.h26x_passes = 1;
                       s.audio_format = audio_format::aac;
                       s.audio_kbps = 128;
                   },
                   {muxed_start + picture + " " + pass_log +
                        "-ovc x264 -x264encopts preset=medium:bitrate=1500:pass=1:keyint=250:bframes=0   -nosound  "
                        "-mc 0 -noskip ",
                    muxed_start + picture + " " + pass_log +
                        "-ovc x264 -x264encopts preset=medium:bitrate=1500:pass=2:keyint=250:bframes=0   -nosound  "
                        "-mc 0 -noskip ",
                    mux_start + "'1:a:0?'" + copied_picture +
                        " -c:a aac -b:a 128k -movflags +faststart -f mp4 \"file:out.mp4\""}},
        // H.265's CRF and preset go in libx265's own "o="; the second sound track, in Opus.
        FormatsJob{"h265_crf_opus_second_track_mkv",
                   [](EncodeSettings& s) {
                       s.destfile = "out.mkv";
                       s.container = container::mkv;
                       s.video_format = video_format::h265;
                       s.h26x_crf = 28;
                       s.h26x_preset = 2;
                       s.audio_format = audio_format::opus;
                       s.audio_kbps = 96;
                       // Tracks are counted from 1 in the settings and from 0 by ffmpeg, so 2
                       // becomes 1:a:1. The question mark makes the track optional, so a source
                       // without it does not stop the mux step.
                       s.audio_track = 2;
                   },
                   {muxed_start + picture +
                        "  -ovc lavc -ffourcc HEVC -lavcopts vcodec=libx265:keyint=250:o=crf=28,preset=veryfast," +
                        x265_defaults +
                        "   "
                        "-nosound  -mc 0 -noskip ",
                    mux_start + "'1:a:1?'" + copied_picture +
                        " -c:a libopus -b:a 96k -af 'aformat=channel_layouts=mono|stereo|3.0|quad|5.0|5.1|6.1|7.1' "
                        "-f matroska \"file:out.mkv\""}},
        // H.265 at a bitrate in MP4, with the tag Apple's players read; the audio page's copy copies the track.
        FormatsJob{"h265_bitrate_copy_mp4",
                   [](EncodeSettings& s) {
                       s.destfile = "out.mp4";
                       s.container = container::mp4;
                       s.video_format = video_format::h265;
                       // At a bitrate the number is written as vbitrate among the ordinary lavc
                       // options, leaving just the preset and the neutral defaults in o=. The CRF
                       // case above puts its number inside o= instead.
                       s.h26x_rate = h26x_rate::bitrate;
                       s.h26x_bitrate = 900;
                       s.h26x_keyint = 50;
                       // audio_format is left alone, so the audio page's codec decides. Copied
                       // sound is not encoded, which is why no -b:a follows.
                       s.audio_codec = audio::copy;
                   },
                   {muxed_start + picture +
                        "  -ovc lavc -ffourcc HEVC -lavcopts vcodec=libx265:vbitrate=900:keyint=50:o=preset=medium," +
                        x265_defaults +
                        "   "
                        "-nosound  -mc 0 -noskip ",
                    mux_start + "'1:a:0?'" + copied_picture +
                        " -tag:v hvc1 -c:a copy -movflags +faststart -f mp4 \"file:out.mp4\""}},
        // The video page's mpeg4 in two passes keeps autopass and its log; PCM sound in MKV.
        FormatsJob{"mpeg4_two_passes_pcm_mkv",
                   [](EncodeSettings& s) {
                       s.destfile = "out.mkv";
                       s.container = container::mkv;
                       // Both passes write to the same video.avi and share one log, so the mux
                       // step picks up the picture left by the second. The sound is switched off
                       // in both and is taken from the source while muxing.
                       s.autopass = passes::two;
                       s.audio_codec = audio::pcm;
                   },
                   {muxed_start + picture + " " + pass_log +
                        "-ovc lavc -lavcopts vcodec=mpeg4:vpass=1:vbitrate=800   -nosound  -mc 0 -noskip ",
                    muxed_start + picture + " " + pass_log +
                        "-ovc lavc -lavcopts vcodec=mpeg4:vpass=2:vbitrate=800   -nosound  -mc 0 -noskip ",
                    mux_start + "'1:a:0?'" + copied_picture + " -c:a pcm_s16le -f matroska \"file:out.mkv\""}},
        // Another sound track in AVI: muxed, with the audio page's ABR MP3 and its scaled picture.
        FormatsJob{
            "h264_second_track_abr_mp3_avi",
            [](EncodeSettings& s) {
                s.destfile = "out.avi";
                s.video_format = video_format::h264;
                // The extra track is what makes this AVI job need a mux step, and with it
                // bframes=0, which h264_in_avi does not have. Scaling belongs to the encoder's
                // pass, while the ABR sound is made in the mux step from the bitrate of 192.
                s.audio_track = 2;
                s.mp3_type = mp3::abr;
                s.bitrate = 192;
                s.effects_enabled = true;
                s.scale_x = "320";
                s.scale_y = "240";
            },
            {muxed_start + picture +
                 "  -ovc x264 -x264encopts preset=medium:crf=20:keyint=250:bframes=0  -sws 0 -vf scale=320:240  "
                 "-nosound  -mc 0 -noskip ",
             mux_start + "'1:a:1?'" + copied_picture + " -c:a libmp3lame -b:a 192k -abr 1 -f avi \"file:out.avi\""}},
        FormatsJob{
            "vbr_mp3_mkv",
            [](EncodeSettings& s) {
                s.destfile = "out.mkv";
                s.container = container::mkv;
                s.mp3_type = mp3::vbr;
                // In the mux step the two qualities become separate ffmpeg options: 3 is written
                // as -q:a and 2 as -compression_level. VBR is steered by quality, so no bitrate is
                // given.
                s.quality = 3;
                s.algo_quality = 2;
                s.volume = 3;  // the encoder's vol=3: three times as loud
            },
            {muxed_start + picture + "  -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=800   -nosound  -mc 0 -noskip ",
             mux_start + "'1:a:0?'" + copied_picture +
                 " -c:a libmp3lame -q:a 3 -compression_level 2 -af volume=3 -f matroska \"file:out.mkv\""}}),
    ParamName{});

// The mux step's words reach ffmpeg as written: the optional track and Opus's list of layouts are no pattern or
// pipe to the shell, a source of hostile text is one argument, and the sound is moved back as the source asks.
TEST_F(ShellRun, MuxStepReachesFfmpegWordForWord) {
    test_support::write_file((dir_.path() / "1:a:0x").string(), "");  // what an unquoted "1:a:0?" would match
    // The source goes in as every other path does; a few of the hostile texts show it.
    for (const std::string value : {"$(touch canary)", "say \"hi\"", "x|touch canary", "*", "caf\xc3\xa9 \xff"}) {
        EncodeSettings s = single_pass_mp3_job();
        s.srcfile = value;
        s.container = container::mkv;
        s.audio_format = audio_format::opus;
        s.audio_kbps = 64;
        // The script stands in for ffmpeg and only records, so the picture file need not exist.
        // The delay of -0.0125 is written with three decimals as -0.013. ffmpeg applies -itsoffset
        // to the input that follows it, so it must stand directly before the source, or the
        // picture would be moved instead.
        const std::string command =
            mux_command(s, {recorder_, job_folder + "/video.avi", value, -0.0125, {}, {}, value + ".mkv"});
        // Here the file: prefix comes before the whole path, so no "./" is expected for the source
        // or the destination.
        const std::vector<std::string> expected = {"-nostdin",
                                                   "-v",
                                                   "error",
                                                   "-y",
                                                   "-fflags",
                                                   "+genpts",
                                                   "-i",
                                                   "file:" + job_folder + "/video.avi",
                                                   "-itsoffset",
                                                   "-0.013",
                                                   "-i",
                                                   "file:" + value,
                                                   "-map",
                                                   "0:v:0",
                                                   "-map",
                                                   "1:a:0?",
                                                   "-c:v",
                                                   "copy",
                                                   "-bsf:v",
                                                   "setts=pts=PTS-STARTPTS:dts=DTS-STARTPTS",
                                                   "-c:a",
                                                   "libopus",
                                                   "-b:a",
                                                   "64k",
                                                   "-af",
                                                   "aformat=channel_layouts=mono|stereo|3.0|quad|5.0|5.1|6.1|7.1",
                                                   "-f",
                                                   "matroska",
                                                   "file:" + value + ".mkv"};
        // Left unquoted, the bars between the layouts would end ffmpeg's arguments early and start
        // a pipeline, so the recorded list would be too short.
        EXPECT_EQ(run(command), expected) << value;
        EXPECT_FALSE(canary_exists()) << value;
    }
}

}  // namespace
}  // namespace kovrel::core
