/*
 * Checks the decisions made before and after a job: whether it may start, and how its outcome
 * reads. A job is judged from two inputs, the settings and a set of facts about the encoder, the
 * files and the sound tracks, so the tests fill in the facts by hand. The refusal tests start from
 * a job that passes, apply one row's change and compare the full message. The remaining tests
 * cover ffprobe's list of streams, the table of current option forms, and the texts for outcomes
 * and sizes.
 */
#include "core/job_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/field_table.h"
#include "core/job_outcome.h"
#include "tests/support/rows.h"

namespace kovrel::core {
namespace {

using test_support::PrintTo;

// A job that passes all checks: both files are named, the destination ends in .avi as the built-in
// container wants, and the mpeg4 codec makes the lavc options count. Rows rely on this, so a new
// check that this job fails would break nearly all of them.
EncodeSettings lavc_job() {
    EncodeSettings s;
    s.srcfile = "in.avi";
    s.destfile = "out/new.avi";
    s.video_codec = codec::mpeg4;
    return s;
}

// The change gets both the settings and the facts, because many refusals need a setting and a fact
// together.
struct RefusalCase {
    const char* name;
    std::function<void(EncodeSettings&, JobFacts&)> change;
    std::string refusal;  // empty: the job goes ahead
};

class JobRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(JobRefusal, NamesTheSettingAndWhatToDo) {
    EncodeSettings s = lavc_job();
    JobFacts facts;
    facts.forms = EncoderForms::current;
    // Applied last, so a row can override what was set up before it, including the current forms.
    GetParam().change(s, facts);
    EXPECT_EQ(job_refusal(s, facts).value_or(""), GetParam().refusal);
}

// Switches an option on through the table's enabled_by link and leaves its value alone. It takes
// only options that have such a flag; a row that needs another value sets it separately.
void on(EncodeSettings& s, std::string_view option) {
    set_number(s, field(field(option).enabled_by), 1);
}

// When several things are wrong, the first check to fail gives the message. The rows fix this
// order: encoder, lavc options, source, then destination. For the destination it goes: the job's
// own source, another job's source, the kind of file, whether the folder exists, whether it can be
// written in. A new check needs a place in this order, and a row that holds it there.
INSTANTIATE_TEST_SUITE_P(
    Cases, JobRefusal,
    testing::Values(
        RefusalCase{"plain_job_goes_ahead", [](EncodeSettings&, JobFacts&) {}, ""},
        // Only the classic forms' three-pass job writes frameno.avi where it runs.
        RefusalCase{"frameno_here_unusable_classic_three_passes",
                    [](EncodeSettings& s, JobFacts& f) {
                        // The refusal needs all three: three passes, the classic forms and an
                        // unusable file. The next two rows each take one of them away and go
                        // ahead.
                        s.autopass = passes::three;
                        f.forms = EncoderForms::classic;
                        f.frameno_here_usable = false;
                    },
                    "frameno.avi here is not a file Kovrel can use: remove it, or run the job from another folder\n"},
        RefusalCase{"frameno_here_unused_by_current_forms",
                    [](EncodeSettings& s, JobFacts& f) {
                        // The forms stay current, as the test sets them, so the unusable file does
                        // not matter.
                        s.autopass = passes::three;
                        f.frameno_here_usable = false;
                    },
                    ""},
        RefusalCase{"frameno_here_unused_by_two_passes",
                    [](EncodeSettings& s, JobFacts& f) {
                        // The classic forms stay, but with two passes frameno.avi is not written
                        // here.
                        s.autopass = passes::two;
                        f.forms = EncoderForms::classic;
                        f.frameno_here_usable = false;
                    },
                    ""},
        // The built-in settings copy the sound, which the encoder cannot do for today's phone videos.
        RefusalCase{"aac_sound_copied",
                    [](EncodeSettings& s, JobFacts& f) {
                        // Copying is what fails, not the source itself: the same aac sound goes
                        // ahead below once it is encoded as mp3lame.
                        s.audio_codec = audio::copy;
                        f.source_audio_codec = "aac";
                    },
                    "the source's sound is aac, which the encoder cannot copy into an AVI file: pick mp3lame as the "
                    "audio codec on the audio page\n"},
        RefusalCase{"aac_sound_copied_from_the_cli",
                    [](EncodeSettings& s, JobFacts& f) {
                        s.audio_codec = audio::copy;
                        f.source_audio_codec = "opus";
                        // The front end changes only the remedy after the colon: the window names
                        // a page, the command line an option to give. What is wrong is worded the
                        // same for both.
                        f.front_end = FrontEnd::cli;
                    },
                    "the source's sound is opus, which the encoder cannot copy into an AVI file: give --set "
                    "audio_codec=mp3lame\n"},
        RefusalCase{"aac_sound_encoded",
                    [](EncodeSettings& s, JobFacts& f) {
                        // An encoded sound is made anew, so the source's codec sets no limit.
                        s.audio_codec = audio::mp3lame;
                        f.source_audio_codec = "aac";
                    },
                    ""},
        RefusalCase{"mp3_sound_copied",
                    [](EncodeSettings& s, JobFacts& f) {
                        // mp3 is a sound the encoder can copy into an AVI file, so copying alone
                        // is no reason to refuse.
                        s.audio_codec = audio::copy;
                        f.source_audio_codec = "mp3";
                    },
                    ""},
        RefusalCase{"encoder_not_found", [](EncodeSettings&, JobFacts& f) { f.encoder = EncoderFound::not_found; },
                    "the encoder program \"mencoder\" cannot be found: install the mencoder package, or set "
                    "mencoder exe to the program\n"},
        RefusalCase{"encoder_cannot_run", [](EncodeSettings&, JobFacts& f) { f.encoder = EncoderFound::cannot_run; },
                    "the encoder program \"mencoder\" cannot be run: set mencoder exe to a program that runs\n"},
        // An empty program is the builder's to name, before anything about the source.
        RefusalCase{"empty_encoder_left_to_the_builder",
                    [](EncodeSettings& s, JobFacts& f) {
                        // The settings and facts hold three more reasons to refuse, and none may
                        // speak: with an empty program the check steps aside completely and gives
                        // no message.
                        s.mencoder_exe = "";
                        f.encoder = EncoderFound::not_found;
                        f.source_exists = false;
                        s.srcfile = "";
                    },
                    ""},
        RefusalCase{"mbqmin_removed", [](EncodeSettings& s, JobFacts&) { on(s, "mbqmin"); },
                    "mbqmin is not taken by this mencoder: switch it off\n"},
        RefusalCase{"mbqmax_removed", [](EncodeSettings& s, JobFacts&) { on(s, "mbqmax"); },
                    "mbqmax is not taken by this mencoder: switch it off\n"},
        RefusalCase{"mbqmin_fine_for_classic",
                    [](EncodeSettings& s, JobFacts& f) {
                        // The option that was just refused under the current forms is taken by the
                        // classic ones.
                        on(s, "mbqmin");
                        f.forms = EncoderForms::classic;
                    },
                    ""},
        RefusalCase{"mbqmin_unused_by_frameno",
                    [](EncodeSettings& s, JobFacts&) {
                        // frameno does not use the lavc options, so one that is switched on but
                        // has no effect must not stop the job.
                        on(s, "mbqmin");
                        s.video_codec = codec::frameno;
                    },
                    ""},
        RefusalCase{"vme_without_equivalent",
                    [](EncodeSettings& s, JobFacts&) {
                        // The value is the index of a choice, and 2 is ME_LOG. The message lists
                        // the entries that do have an equivalent, so the user can keep the option.
                        on(s, "vme");
                        s.vme = 2;
                    },
                    "vme ME_LOG has no equivalent in this mencoder: choose none, ME_EPZS, ME_X1, or switch vme off\n"},
        RefusalCase{"vme_epzs_goes_ahead",
                    [](EncodeSettings& s, JobFacts&) {
                        // 4 is also the built-in value, so switching vme on without choosing
                        // anything does not lead to a refusal.
                        on(s, "vme");
                        s.vme = 4;
                    },
                    ""},
        RefusalCase{"buffer_without_max_rate", [](EncodeSettings& s, JobFacts&) { on(s, "vrc_buf_size"); },
                    "vrc_buf_size needs vrc_maxrate with this mencoder: switch vrc_maxrate on too, or vrc_buf_size "
                    "off\n"},
        RefusalCase{"buffer_with_max_rate",
                    [](EncodeSettings& s, JobFacts&) {
                        // The buffer size is accepted as soon as the maximum rate is switched on
                        // with it; both keep their built-in values.
                        on(s, "vrc_buf_size");
                        on(s, "vrc_maxrate");
                    },
                    ""},
        RefusalCase{"colon_would_split_an_option",
                    [](EncodeSettings& s, JobFacts& f) {
                        // Options are joined with colons, so this text would end vrc_eq at "x" and
                        // set vqscale to 31 as an option of its own.
                        on(s, "vrc_eq");
                        s.vrc_eq = "x:vqscale=31";
                        f.forms = EncoderForms::classic;
                    },
                    "vrc_eq holds \":\", which mencoder would take as the start of another option: remove it\n"},
        RefusalCase{"comma_would_split_an_avoption",
                    [](EncodeSettings& s, JobFacts&) {
                        // Under the current forms this value goes into a list joined with commas,
                        // where "1,qmin=1" would become the value 1 and a separate qmin option.
                        on(s, "vrc_init_cplx");
                        s.vrc_init_cplx = "1,qmin=1";
                    },
                    "vrc_init_cplx holds \",\", which mencoder would take as the start of another option: remove "
                    "it\n"},
        RefusalCase{"comma_fine_in_classic",
                    [](EncodeSettings& s, JobFacts& f) {
                        // Which character splits a value depends on the forms: a comma has no
                        // special meaning in the classic ones, so an expression with two arguments
                        // goes through.
                        on(s, "vrc_eq");
                        s.vrc_eq = "max(a,b)";
                        f.forms = EncoderForms::classic;
                    },
                    ""},
        RefusalCase{"source_missing", [](EncodeSettings&, JobFacts& f) { f.source_exists = false; },
                    "the source file \"in.avi\" does not exist: pick the file to encode\n"},
        RefusalCase{"destination_folder_missing",
                    [](EncodeSettings&, JobFacts& f) { f.destination_folder_exists = false; },
                    "the folder \"out\" of the destination does not exist: pick a destination in a folder that "
                    "exists\n"},
        RefusalCase{"dvd_device_missing",
                    [](EncodeSettings& s, JobFacts& f) {
                        // With a dvd as the source, the device takes the place of the source file
                        // in the checks, and the message names it and what may be given instead.
                        s.source_type = source::dvd;
                        s.dvd_device = "/dev/dvd";
                        f.dvd_device_exists = false;
                        f.source_exists = false;  // the source file does not matter for a dvd
                    },
                    "the dvd device \"/dev/dvd\" does not exist: give the drive (such as /dev/dvd), a disc image or "
                    "a folder holding VIDEO_TS\n"},
        // The built-in values are words that stand in for a file, whatever is there under that name.
        RefusalCase{"source_still_built_in", [](EncodeSettings& s, JobFacts&) { s.srcfile = "srcfile"; },
                    "no source file is chosen: pick the file to encode\n"},
        RefusalCase{"built_in_source_before_a_missing_one",
                    [](EncodeSettings& s, JobFacts& f) {
                        // Three reasons apply at once: the built-in word, a missing file and no
                        // video. Only the first tells the user what really happened, which is that
                        // nothing was chosen yet.
                        s.srcfile = "srcfile";
                        f.source_exists = false;
                        f.source_video = JobFacts::SourceVideo::none;
                    },
                    "no source file is chosen: pick the file to encode\n"},
        RefusalCase{"built_in_source_of_a_dvd_job_unused",
                    [](EncodeSettings& s, JobFacts&) {
                        // srcfile is not read for a dvd, so its built-in word is no reason to
                        // refuse.
                        s.source_type = source::dvd;
                        s.srcfile = "srcfile";
                    },
                    ""},
        RefusalCase{"source_holds_no_video",
                    [](EncodeSettings&, JobFacts& f) { f.source_video = JobFacts::SourceVideo::none; },
                    "the source file \"in.avi\" holds no video that ffprobe can read: pick a video file\n"},
        RefusalCase{"missing_source_before_its_video",
                    [](EncodeSettings&, JobFacts& f) {
                        // A file that is not there cannot show any video either, so its absence
                        // has to be reported first.
                        f.source_exists = false;
                        f.source_video = JobFacts::SourceVideo::none;
                    },
                    "the source file \"in.avi\" does not exist: pick the file to encode\n"},
        RefusalCase{"source_not_checked_goes_ahead",
                    [](EncodeSettings&, JobFacts& f) { f.source_video = JobFacts::SourceVideo::not_checked; }, ""},
        RefusalCase{"empty_source_left_to_the_builder",
                    [](EncodeSettings& s, JobFacts& f) {
                        // An empty name is left alone, unlike the built-in word, even though the
                        // facts say that no video was found.
                        s.srcfile = "";
                        f.source_video = JobFacts::SourceVideo::none;
                    },
                    ""},
        RefusalCase{"destination_still_built_in", [](EncodeSettings& s, JobFacts&) { s.destfile = "destfile"; },
                    "no destination is chosen: pick a destination\n"},
        RefusalCase{"destination_is_the_source", [](EncodeSettings&, JobFacts& f) { f.destination_is_source = true; },
                    "the destination \"out/new.avi\" is the source file: pick another destination\n"},
        RefusalCase{"destination_is_another_jobs_source",
                    [](EncodeSettings&, JobFacts& f) { f.destination_is_source_of = "b/new.avi"; },
                    "the destination \"out/new.avi\" is the source of another job, \"b/new.avi\": pick another "
                    "destination\n"},
        RefusalCase{"destination_mp4", [](EncodeSettings& s, JobFacts&) { s.destfile = "out/want.mp4"; },
                    "the destination \"out/want.mp4\" names another kind of file: the container is avi, so name "
                    "the destination .avi, or pick the container that matches its name\n"},
        RefusalCase{"destination_a_folder_named_avi", [](EncodeSettings& s, JobFacts&) { s.destfile = "out.avi/"; },
                    "the destination \"out.avi/\" names another kind of file: the container is avi, so name the "
                    "destination .avi\n"},
        RefusalCase{"destination_without_extension", [](EncodeSettings& s, JobFacts&) { s.destfile = "avi"; },
                    "the destination \"avi\" names another kind of file: the container is avi, so name the "
                    "destination .avi\n"},
        RefusalCase{"destination_in_capitals_goes_ahead",
                    [](EncodeSettings& s, JobFacts&) { s.destfile = "out/NEW.AVI"; }, ""},
        RefusalCase{"destination_mixed_case_goes_ahead",
                    [](EncodeSettings& s, JobFacts&) { s.destfile = "out/new.aVi"; }, ""},
        RefusalCase{"folder_not_writable",
                    [](EncodeSettings&, JobFacts& f) { f.destination_folder_writable = false; },
                    "cannot write in \"out\", the folder of the destination: pick a destination in a folder you can "
                    "write in\n"},
        RefusalCase{"current_folder_not_writable",
                    [](EncodeSettings& s, JobFacts& f) {
                        // A name without a slash lies in the current folder, which folder_of gives
                        // as ".", and the message shows it that way.
                        s.destfile = "new.avi";
                        f.destination_folder_writable = false;
                    },
                    "cannot write in \".\", the folder of the destination: pick a destination in a folder you can "
                    "write in\n"},
        RefusalCase{"missing_folder_before_its_rights",
                    [](EncodeSettings&, JobFacts& f) {
                        // A folder that does not exist cannot be written in either, so both facts
                        // are set and the missing folder has to win.
                        f.destination_folder_exists = false;
                        f.destination_folder_writable = false;
                    },
                    "the folder \"out\" of the destination does not exist: pick a destination in a folder that "
                    "exists\n"},
        RefusalCase{"empty_destination_left_to_the_builder",
                    [](EncodeSettings& s, JobFacts& f) {
                        // As with an empty source, the other facts about the destination are
                        // ignored when it has no name.
                        s.destfile = "";
                        f.destination_is_source = true;
                        f.destination_folder_writable = false;
                    },
                    ""},
        // In the order the user meets the settings: the source, then the destination; within the destination,
        // its name before its folder.
        RefusalCase{"source_before_destination",
                    [](EncodeSettings& s, JobFacts& f) {
                        // Both files need attention, but only the source is named; the
                        // destination's message follows once the source is settled.
                        f.source_video = JobFacts::SourceVideo::none;
                        s.destfile = "destfile";
                    },
                    "the source file \"in.avi\" holds no video that ffprobe can read: pick a video file\n"},
        RefusalCase{"own_source_before_another_jobs",
                    [](EncodeSettings& s, JobFacts& f) {
                        // The name also has the wrong extension for an AVI file, so this row holds
                        // the first place against two later checks.
                        s.destfile = "in.mpg";
                        f.destination_is_source = true;
                        f.destination_is_source_of = "b.mpg";
                    },
                    "the destination \"in.mpg\" is the source file: pick another destination\n"},
        RefusalCase{"another_jobs_source_before_the_kind_of_file",
                    [](EncodeSettings& s, JobFacts& f) {
                        // Picking another destination settles both problems, whereas a new
                        // extension alone would be the weaker advice.
                        s.destfile = "b.mpg";
                        f.destination_is_source_of = "b.mpg";
                    },
                    "the destination \"b.mpg\" is the source of another job, \"b.mpg\": pick another destination\n"},
        RefusalCase{"kind_of_file_before_the_folder",
                    [](EncodeSettings& s, JobFacts& f) {
                        // mkv is a container the job could use, so the message also offers to
                        // change the container. A name such as "avi", which matches none, gets
                        // only the advice to rename.
                        s.destfile = "out/want.mkv";
                        f.destination_folder_exists = false;
                    },
                    "the destination \"out/want.mkv\" names another kind of file: the container is avi, so name "
                    "the destination .avi, or pick the container that matches its name\n"},
        RefusalCase{"lavc_options_before_the_source",
                    [](EncodeSettings& s, JobFacts& f) {
                        // An option that this mencoder does not take is reported before an
                        // unchosen source and a destination that is the source.
                        on(s, "mbqmin");
                        s.srcfile = "srcfile";
                        f.destination_is_source = true;
                    },
                    "mbqmin is not taken by this mencoder: switch it off\n"},
        // The encoder comes first: without it, nothing else can be told.
        RefusalCase{"encoder_before_files",
                    [](EncodeSettings& s, JobFacts& f) {
                        // Not being able to find the encoder outranks both the option and the
                        // missing file.
                        on(s, "mbqmin");
                        f.encoder = EncoderFound::not_found;
                        f.source_exists = false;
                    },
                    "the encoder program \"mencoder\" cannot be found: install the mencoder package, or set "
                    "mencoder exe to the program\n"}),
    [](const testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

// A job of today's files, with the front end's own words for what to do. The source has two sound tracks.
struct FormatsCase {
    // One row is run for both front ends. The expected texts have no newline at the end; the test
    // adds it.
    const char* name;
    std::function<void(EncodeSettings&, JobFacts&)> change;
    std::string window;    // empty: the job goes ahead
    std::string cli = {};  // empty: as the window's
};

class FormatsRefusal : public testing::TestWithParam<FormatsCase> {};

// Starts from the AVI job and changes what makes it an MP4 one. The destination's extension and
// the container have to change together, or the check on the kind of file would answer before the
// one a row is about.
EncodeSettings mp4_job() {
    EncodeSettings s = lavc_job();
    s.destfile = "out/new.mp4";
    s.container = container::mp4;
    s.video_format = video_format::h264;
    s.audio_format = audio_format::aac;
    return s;
}

TEST_P(FormatsRefusal, NamesTheSettingAndWhatToDoInTheFrontEndsWords) {
    const FormatsCase& c = GetParam();
    // Settings and facts are built anew in each round, so a row's change for the window cannot
    // carry over to the command line.
    for (const FrontEnd front_end : {FrontEnd::window, FrontEnd::cli}) {
        EncodeSettings s = mp4_job();
        JobFacts facts;
        facts.forms = EncoderForms::current;
        facts.front_end = front_end;
        // Each track has a codec, a number of channels and a language. The two differ in codec on
        // purpose: an MP4 file can hold the first when copied, but not the second.
        facts.sound_tracks = {{"mp3", 2, "eng"}, {"pcm_s16le", 6, "fra"}};
        facts.sound_tracks_known = true;
        // Matches the first track, so the facts agree with each other unless a row changes them.
        facts.source_audio_codec = "mp3";
        c.change(s, facts);
        // The command line's text is used only in its own round and only when the row gives one;
        // otherwise both front ends must say the same.
        const std::string& wanted = front_end == FrontEnd::cli && !c.cli.empty() ? c.cli : c.window;
        // A job that goes ahead has no message at all, so the newline is added only to a refusal.
        EXPECT_EQ(job_refusal(s, facts).value_or(""), wanted.empty() ? "" : wanted + "\n");
    }
}

// Besides the wording, the rows fix what fits together: AVI does not take h265, MP4 takes neither
// msmpeg4, opus nor pcm, and MKV takes those three. Rows that change the container also rename the
// destination, except where that mismatch is the point.
INSTANTIATE_TEST_SUITE_P(
    Today, FormatsRefusal,
    testing::Values(
        FormatsCase{"h264_aac_mp4_goes_ahead", [](EncodeSettings&, JobFacts&) {}, "", ""},
        // The classic forms write AVI files the classic way only; the first field set is named.
        FormatsCase{"classic_forms", [](EncodeSettings&, JobFacts& f) { f.forms = EncoderForms::classic; },
                    "container mp4 needs today's mencoder, and this one takes the classic forms: set the formats "
                    "page back to its built-in values",
                    "container mp4 needs today's mencoder, and this one takes the classic forms: give --set "
                    "container=avi"},
        FormatsCase{"classic_forms_entry_with_a_space",
                    [](EncodeSettings& s, JobFacts& f) {
                        // Going back to the AVI job leaves h26x_passes as the only formats setting
                        // changed, so it is the one named. Index 1 is the entry "2 passes"; the
                        // remedy goes back to "1 pass", in quotes because a shell would split it
                        // at the space.
                        s = lavc_job();
                        s.h26x_passes = 1;
                        f.forms = EncoderForms::classic;
                    },
                    "h26x_passes 2 passes needs today's mencoder, and this one takes the classic forms: set the "
                    "formats page back to its built-in values",
                    "h26x_passes 2 passes needs today's mencoder, and this one takes the classic forms: give --set "
                    "\"h26x_passes=1 pass\""},
        FormatsCase{"classic_forms_text_field",
                    [](EncodeSettings& s, JobFacts& f) {
                        // The built-in value of this text field is empty, so the command line's
                        // remedy ends right after the equals sign.
                        s = lavc_job();
                        s.range_start = "10";
                        f.forms = EncoderForms::classic;
                    },
                    "range_start 10 needs today's mencoder, and this one takes the classic forms: set the formats "
                    "page back to its built-in values",
                    "range_start 10 needs today's mencoder, and this one takes the classic forms: give --set "
                    "range_start="},
        FormatsCase{"destination_of_another_container",
                    [](EncodeSettings& s, JobFacts&) { s.container = container::mkv; },
                    "the destination \"out/new.mp4\" names another kind of file: the container is mkv, so name the "
                    "destination .mkv, or pick the container that matches its name",
                    "the destination \"out/new.mp4\" names another kind of file: the container is mkv, so name the "
                    "destination .mkv, or give --set container=mp4"},
        FormatsCase{"destination_of_no_container", [](EncodeSettings& s, JobFacts&) { s.destfile = "out/new.mov"; },
                    "the destination \"out/new.mov\" names another kind of file: the container is mp4, so name the "
                    "destination .mp4",
                    ""},
        FormatsCase{"h265_in_avi",
                    [](EncodeSettings& s, JobFacts&) {
                        // The container and the name agree here, so the refusal is about the video
                        // alone.
                        s.destfile = "out/new.avi";
                        s.container = container::avi;
                        s.video_format = video_format::h265;
                    },
                    "video_format h265 cannot be read back from an AVI file: pick mp4 or mkv as the container",
                    "video_format h265 cannot be read back from an AVI file: give --set container=mp4 or --set "
                    "container=mkv"},
        FormatsCase{"h265_in_two_passes",
                    [](EncodeSettings& s, JobFacts&) {
                        // The rate is set to bitrate so that the refusal for two passes at a crf
                        // does not apply; what remains is that two passes are not taken with h265.
                        s.video_format = video_format::h265;
                        s.h26x_rate = h26x_rate::bitrate;
                        s.h26x_passes = 1;
                    },
                    "h26x_passes 2 passes is not taken by x265 through this mencoder: pick 1 pass, or h264 as the "
                    "video",
                    "h26x_passes 2 passes is not taken by x265 through this mencoder: give --set \"h26x_passes=1 "
                    "pass\" or --set video_format=h264"},
        FormatsCase{"two_passes_at_a_crf", [](EncodeSettings& s, JobFacts&) { s.h26x_passes = 1; },
                    "h26x_passes 2 passes needs a bitrate, and the rate is crf: pick bitrate as the rate, or 1 pass",
                    "h26x_passes 2 passes needs a bitrate, and the rate is crf: give --set h26x_rate=bitrate or "
                    "--set \"h26x_passes=1 pass\""},
        FormatsCase{"two_passes_at_a_bitrate_go_ahead",
                    [](EncodeSettings& s, JobFacts&) {
                        // Two passes are index 1. They need h264 and a bitrate together; the rows
                        // above refuse them with h265 and with a crf.
                        s.h26x_passes = 1;
                        s.h26x_rate = h26x_rate::bitrate;
                    },
                    ""},
        // H.264 and H.265 leave the video page alone: its options, and its three passes, are not used.
        FormatsCase{"video_page_unused_by_h264",
                    [](EncodeSettings& s, JobFacts&) {
                        // Both settings would be refused if the video page were used, as mbqmin is
                        // in the AVI job and three passes are further down.
                        on(s, "mbqmin");
                        s.autopass = passes::three;
                    },
                    ""},
        FormatsCase{"frameno_muxed",
                    [](EncodeSettings& s, JobFacts&) {
                        // The video page has to be picked first, because video_codec counts only
                        // then. frameno writes no picture, so there would be nothing to put beside
                        // the sound.
                        s.video_format = video_format::video_page;
                        s.video_codec = codec::frameno;
                    },
                    "video_codec frameno writes no picture for container mp4: pick mpeg4(lavc) as the video codec, "
                    "or h264 as the video",
                    "video_codec frameno writes no picture for container mp4: give --set \"video_codec=mpeg4(lavc)\" "
                    "or --set video_format=h264"},
        FormatsCase{"msmpeg4_in_mp4",
                    [](EncodeSettings& s, JobFacts&) {
                        // The codec is refused for the container only: the next row has the same
                        // codec in an MKV file and goes ahead.
                        s.video_format = video_format::video_page;
                        s.video_codec = codec::msmpeg4;
                    },
                    "video_codec msmpeg4(lavc) cannot go into an MP4 file: pick mpeg4(lavc) as the video codec, or "
                    "mkv as the container",
                    "video_codec msmpeg4(lavc) cannot go into an MP4 file: give --set \"video_codec=mpeg4(lavc)\" or "
                    "--set container=mkv"},
        FormatsCase{"msmpeg4_in_mkv_goes_ahead",
                    [](EncodeSettings& s, JobFacts&) {
                        // Name and container are both moved to mkv so that only the codec is under
                        // test.
                        s.destfile = "out/new.mkv";
                        s.container = container::mkv;
                        s.video_format = video_format::video_page;
                        s.video_codec = codec::msmpeg4;
                    },
                    ""},
        FormatsCase{"three_passes_muxed",
                    [](EncodeSettings& s, JobFacts&) {
                        // The two ways of getting sound exclude each other: three passes produce
                        // it while encoding, but an MP4 file gets its sound from the source in a
                        // separate step.
                        s.video_format = video_format::video_page;
                        s.autopass = passes::three;
                    },
                    "autopass 3 passes encodes the sound in its first pass, which container mp4 takes from the "
                    "source instead: pick 2 passes",
                    "autopass 3 passes encodes the sound in its first pass, which container mp4 takes from the "
                    "source instead: give --set \"autopass=2 passes\""},
        FormatsCase{"opus_in_mp4", [](EncodeSettings& s, JobFacts&) { s.audio_format = audio_format::opus; },
                    "audio_format opus goes into an MKV file only: pick mkv as the container, or aac as the sound",
                    "audio_format opus goes into an MKV file only: give --set container=mkv or --set "
                    "audio_format=aac"},
        FormatsCase{"pcm_in_mp4",
                    [](EncodeSettings& s, JobFacts&) {
                        // audio_codec counts only when the audio page provides the sound, so the
                        // aac of the MP4 job has to be set aside first.
                        s.audio_format = audio_format::audio_page;
                        s.audio_codec = audio::pcm;
                    },
                    "audio_codec pcm cannot go into an MP4 file: pick aac as the sound, or mp3lame as the audio codec",
                    "audio_codec pcm cannot go into an MP4 file: give --set audio_format=aac or --set "
                    "audio_codec=mp3lame"},
        FormatsCase{"pcm_in_mkv_goes_ahead",
                    [](EncodeSettings& s, JobFacts&) {
                        // The same pcm sound is accepted once the container is mkv.
                        s.destfile = "out/new.mkv";
                        s.container = container::mkv;
                        s.audio_format = audio_format::audio_page;
                        s.audio_codec = audio::pcm;
                    },
                    ""},
        FormatsCase{"ffmpeg_missing", [](EncodeSettings&, JobFacts& f) { f.ffmpeg.clear(); },
                    "container mp4 needs ffmpeg, which is not installed: install the ffmpeg package, or set the "
                    "formats page back to its built-in values",
                    "container mp4 needs ffmpeg, which is not installed: install the ffmpeg package, or give --set "
                    "container=avi"},
        FormatsCase{"ffmpeg_missing_for_aac_in_avi",
                    [](EncodeSettings& s, JobFacts& f) {
                        // An AVI file alone does not call for ffmpeg, but aac sound does. The
                        // container is at its built-in value, so the message names audio_format
                        // and resets that instead.
                        s.destfile = "out/new.avi";
                        s.container = container::avi;
                        f.ffmpeg.clear();
                    },
                    "audio_format aac needs ffmpeg, which is not installed: install the ffmpeg package, or set the "
                    "formats page back to its built-in values",
                    "audio_format aac needs ffmpeg, which is not installed: install the ffmpeg package, or give --set "
                    "\"audio_format=audio page\""},
        // The encoder writes an AVI file with H.264 and the audio page's sound itself.
        FormatsCase{"h264_in_avi_needs_no_ffmpeg",
                    [](EncodeSettings& s, JobFacts& f) {
                        // Same container and same missing ffmpeg as the row above; only the sound
                        // differs, and that alone decides.
                        s.destfile = "out/new.avi";
                        s.container = container::avi;
                        s.audio_format = audio_format::audio_page;
                        f.ffmpeg.clear();
                    },
                    ""},
        FormatsCase{"dvd_source",
                    [](EncodeSettings& s, JobFacts&) {
                        // A muxed file gets its sound from the source file, and a dvd offers none.
                        // The device is filled in, but the reason does not depend on it.
                        s.source_type = source::dvd;
                        s.dvd_device = "/dev/dvd";
                    },
                    "container mp4 takes the sound from a video file, and the source is a dvd: set the formats page "
                    "back to its built-in values",
                    "container mp4 takes the sound from a video file, and the source is a dvd: give --set "
                    "container=avi"},
        FormatsCase{"source_read_once_only", [](EncodeSettings&, JobFacts& f) { f.source_regular_file = false; },
                    "container mp4 reads the source again for its sound, and \"in.avi\" is not a regular file: pick "
                    "a video file, or set the formats page back to its built-in values",
                    "container mp4 reads the source again for its sound, and \"in.avi\" is not a regular file: give "
                    "a video file, or give --set container=avi"},
        FormatsCase{"track_beyond_two", [](EncodeSettings& s, JobFacts&) { s.audio_track = 3; },
                    "the source has 2 sound tracks: pick 1 or 2 as sound track",
                    "the source has 2 sound tracks: give --set audio_track=1 or 2"},
        FormatsCase{"track_beyond_one",
                    [](EncodeSettings& s, JobFacts& f) {
                        // Tracks are counted from 1, so 2 is out of range once only one track is
                        // left. The wording changes with the count: "1", "1 or 2", then "1 to 5".
                        s.audio_track = 2;
                        f.sound_tracks.pop_back();
                    },
                    "the source has 1 sound track: pick 1 as sound track",
                    "the source has 1 sound track: give --set audio_track=1"},
        FormatsCase{"track_beyond_five",
                    [](EncodeSettings& s, JobFacts& f) {
                        s.audio_track = 6;
                        // Resizing keeps the first two tracks and adds three, so track 6 is the
                        // first number beyond the end.
                        f.sound_tracks.resize(5, {"aac", 2, ""});
                    },
                    "the source has 5 sound tracks: pick 1 to 5 as sound track",
                    "the source has 5 sound tracks: give --set audio_track=1 to 5"},
        // A source without sound gives a file without sound, whatever the track; one not read leaves it to ffmpeg.
        FormatsCase{"source_without_sound_goes_ahead",
                    [](EncodeSettings& s, JobFacts& f) {
                        s.audio_track = 2;
                        // The tracks remain marked as known, so an empty list means a source
                        // without sound, and no track number can then be wrong.
                        f.sound_tracks.clear();
                    },
                    ""},
        FormatsCase{"tracks_not_known_go_ahead",
                    [](EncodeSettings& s, JobFacts& f) {
                        s.audio_track = 9;
                        // The list still holds two tracks, but it is marked as not known, so track
                        // 9 must not be judged against it.
                        f.sound_tracks_known = false;
                    },
                    ""},
        FormatsCase{"copied_track_the_container_cannot_hold",
                    [](EncodeSettings& s, JobFacts&) {
                        s.audio_format = audio_format::audio_page;
                        s.audio_codec = audio::copy;
                        // Track 2 is pcm_s16le while source_audio_codec still says mp3, so the
                        // check has to look at the chosen track and not at the first one.
                        s.audio_track = 2;
                    },
                    "audio_format audio page copies the source's sound, pcm_s16le, which an MP4 file cannot hold: "
                    "pick aac as the sound",
                    "audio_format audio page copies the source's sound, pcm_s16le, which an MP4 file cannot hold: "
                    "give --set audio_format=aac"},
        FormatsCase{"copied_track_the_container_holds",
                    [](EncodeSettings& s, JobFacts&) {
                        // The track stays at its built-in choice, the mp3 one, which an MP4 file
                        // can hold.
                        s.audio_format = audio_format::audio_page;
                        s.audio_codec = audio::copy;
                    },
                    ""},
        // Copied by ffmpeg, not by the encoder: an AVI file takes AAC from another track.
        FormatsCase{"aac_copied_into_avi_by_ffmpeg",
                    [](EncodeSettings& s, JobFacts& f) {
                        s.destfile = "out/new.avi";
                        s.container = container::avi;
                        s.audio_format = audio_format::audio_page;
                        s.audio_codec = audio::copy;
                        s.audio_track = 2;
                        // Track 2 is at index 1. Choosing it is what hands the copying to ffmpeg;
                        // the encoder would refuse aac here, as the first set of rows shows.
                        f.sound_tracks.at(1).codec = "aac";
                    },
                    ""}),
    test_support::ParamName{});

// Another test file has a struct of the same name with other members. Each sits in an unnamed
// namespace, which keeps them apart as long as the files are compiled separately.
struct NoteCase {
    const char* name;
    int32_t source_type;
    JobFacts::SourceVideo video;
    std::string note;
};

class ChecksNote : public testing::TestWithParam<NoteCase> {};

// A job whose source could not be looked at runs, and its outcome says so; a dvd has no file to look at.
TEST_P(ChecksNote, SaysWhenTheSourceWasNotChecked) {
    EncodeSettings s = lavc_job();
    s.source_type = GetParam().source_type;
    JobFacts facts;
    facts.source_video = GetParam().video;
    // Not having checked the source must not stop the job, so the missing refusal is tested
    // together with the note that reports it.
    EXPECT_EQ(job_refusal(s, facts).value_or(""), "");
    EXPECT_EQ(checks_note(s, facts), GetParam().note);
}

// The ffprobe and dvd rows give the same fact and differ only in the source type, so the note
// depends on both.
INSTANTIATE_TEST_SUITE_P(Cases, ChecksNote,
                         testing::Values(NoteCase{"checked", source::video_file, JobFacts::SourceVideo::readable, ""},
                                         NoteCase{"ffprobe_missing", source::video_file,
                                                  JobFacts::SourceVideo::not_checked,
                                                  "the source was not checked: ffprobe is not installed"},
                                         NoteCase{"dvd", source::dvd, JobFacts::SourceVideo::not_checked, ""}),
                         [](const testing::TestParamInfo<NoteCase>& p) { return std::string(p.param.name); });

// Every sound track is listed with its channels and language; the sound's offset follows the streams' starts.
TEST(SourceStreams, ListEverySoundTrackAndWhereEachStreamStarts) {
    // Fields end up in the track whose codec_type line they follow, except codec_name, which comes
    // before it. The second sound track has neither a codec nor a language and has a start of N/A.
    const SourceStreams broadcast = parse_source_streams(
        "codec_name=mpeg2video\ncodec_type=video\nstart_time=1.400000\nTAG:language=und\n"
        "codec_name=ac3\ncodec_type=audio\nchannels=6\nstart_time=0.900000\nTAG:language=eng\n"
        "codec_type=audio\nchannels=2\nstart_time=N/A\n"
        "codec_name=mp2\ncodec_type=audio\nchannels=2\nstart_time=1.000000\nTAG:language=fra\n");
    // The unnamed track keeps its place, so the third stream of sound is still track 3 for the
    // user. The extra parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(broadcast.sound_tracks, (std::vector<SoundTrack>{{"ac3", 6, "eng"}, {"", 2, ""}, {"mp2", 2, "fra"}}));
    EXPECT_EQ(broadcast.audio_codec, "ac3");
    // The offset is the first sound track's start minus the picture's: 0.9 - 1.4 = -0.5, so the
    // sound begins half a second before the picture.
    EXPECT_DOUBLE_EQ(sound_offset_s(broadcast), -0.5);
    // Sound that starts after the picture is not moved: ffmpeg starts the source from its picture then.
    EXPECT_DOUBLE_EQ(
        sound_offset_s(parse_source_streams("codec_name=h264\ncodec_type=video\nstart_time=0.000000\n"
                                            "codec_name=aac\ncodec_type=audio\nchannels=2\nstart_time=0.300000\n")),
        0.0);
    // With no picture there is nothing to measure against, so the start of 0.3 gives no offset.
    EXPECT_DOUBLE_EQ(sound_offset_s(parse_source_streams("codec_name=aac\ncodec_type=audio\nstart_time=0.3\n")), 0.0);
    EXPECT_TRUE(parse_source_streams("codec_name=h264\ncodec_type=video\n").sound_tracks.empty());
}

// ffprobe lists each stream's codec_name before its codec_type.
TEST(SourceStreams, AreReadFromFfprobesAnswer) {
    const SourceStreams both = parse_source_streams(
        "codec_name=h264\ncodec_type=video\ncodec_name=aac\ncodec_type=audio\ncodec_name=ac3\ncodec_type=audio\n");
    EXPECT_TRUE(both.video);
    EXPECT_EQ(both.audio_codec, "aac");  // the first sound track, which the encoder takes
    const SourceStreams sound_only = parse_source_streams("codec_name=mp3\ncodec_type=audio\n");
    EXPECT_FALSE(sound_only.video);
    EXPECT_EQ(sound_only.audio_codec, "mp3");
    // A stream whose codec ffprobe does not name leaves none to the next.
    const SourceStreams unnamed = parse_source_streams("codec_name=mpeg4\ncodec_type=video\ncodec_type=audio\n");
    // The name mpeg4 is used up by the video's codec_type line; if it were kept, the sound after
    // it would wrongly be called mpeg4.
    EXPECT_TRUE(unnamed.video);
    EXPECT_EQ(unnamed.audio_codec, "");
    EXPECT_FALSE(parse_source_streams("").video);
}

TEST(CurrentLavcForms, NameLavcOptionsAndGiveAValueForEachEntry) {
    // Each row of the form table is checked against the field table, which it refers to by name,
    // so a row cannot point at a field that is no lavc option.
    for (const LavcCurrentForm& form : current_lavc_forms()) {
        const FieldInfo& f = field(form.field);
        EXPECT_NE(f.lavc, LavcForm::none) << form.field;
        // A form of this kind is written under another name, and without that name the value could
        // not be passed on.
        if (form.change == CurrentLavc::avoption) {
            EXPECT_FALSE(form.avoption.empty()) << form.field;
        }
        // The setting holds an index into the entries, so the values need one item for each entry.
        // An entry added to the field needs a value here too.
        if (f.kind == FieldKind::choice) {
            EXPECT_EQ(form.values.size(), f.entries.size()) << form.field;
        }
    }
}

// The members read as kind, pass, number of passes, reason, file, size and note. The pass is shown
// for failed and stopped jobs only; a finished job gives the file and its size, a refused one just
// the reason.
TEST(JobOutcomeLine, ReadsAsTheUserSeesIt) {
    EXPECT_EQ(outcome_line({JobOutcome::Kind::done, 2, 2, "", "out.avi", 6354534, {}}), "done: out.avi (6.4 MB)");
    EXPECT_EQ(outcome_line({JobOutcome::Kind::failed, 1, 3, "the encoder exited with status 1", "", 0, {}}),
              "pass 1 of 3 failed: the encoder exited with status 1");
    EXPECT_EQ(outcome_line({JobOutcome::Kind::stopped, 2, 3, "", "", 0, {}}), "stopped at pass 2 of 3");
    // A note does not turn the job into a failure: it follows the usual text after a semicolon.
    EXPECT_EQ(outcome_line({JobOutcome::Kind::done, 1, 1, "", "out.avi", 512, "not split: ffmpeg is not installed"}),
              "done: out.avi (512 bytes); not split: ffmpeg is not installed");
    EXPECT_EQ(outcome_line({JobOutcome::Kind::refused, 1, 1, "mbqmin is not taken", "", 0, {}}), "mbqmin is not taken");
}

TEST(SizeText, RoundsToTheNextUnitRatherThanShowingAThousand) {
    EXPECT_EQ(size_text(1), "1 byte");
    EXPECT_EQ(size_text(999), "999 bytes");
    EXPECT_EQ(size_text(1000), "1.0 kB");
    EXPECT_EQ(size_text(312494), "312.5 kB");
    // 999960 bytes are 999.96 kB, which would round to "1000.0 kB", so the text moves on to the
    // next unit. Units step by 1000, not 1024.
    EXPECT_EQ(size_text(999960), "1.0 MB");
    EXPECT_EQ(size_text(1234567890), "1.2 GB");
}

}  // namespace
}  // namespace kovrel::core
