/*
 * Decides whether an encoding job may start and words the reason when it may not. job_refusal runs
 * the checks in a fixed order, from the encoder and settings through source, sound, muxing and
 * picture to the destination, and returns the first refusal it meets. The checks judge the
 * settings against JobFacts, which must be filled in beforehand with what is known of the files,
 * the programs and the source's streams. parse_source_streams reads the answer to
 * video_probe_arguments, and job_range yields the frames of a range that picture_refusal accepts.
 * Things worth telling that do not stop a job go into checks_note.
 */
#include "job_checks.h"

#include <algorithm>
#include <cmath>

#include "command_line.h"
#include "field_table.h"
#include "file_names.h"
#include "formats_job.h"
#include "number_text.h"
#include "source_frames.h"

namespace kovrel::core {
namespace {

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Takes two lookups: the option's own field names its switch in enabled_by, and the switch is on
// when its number is not 0.
bool enabled(const EncodeSettings& s, std::string_view option) {
    return get_number(s, field(field(option).enabled_by)) != 0;
}

// A lavc text value is written into mencoder's ":"-separated list, and an "o=" value into libavcodec's
// ","-separated one; mencoder has no quoting there, so such a character would start another option.
std::optional<std::string> separator_refusal(const EncodeSettings& s, const FieldInfo& f, EncoderForms forms) {
    const std::string value = get_text(s, f);
    const LavcCurrentForm* form = forms == EncoderForms::current ? current_lavc_form(f.name) : nullptr;
    const bool in_avoption = form != nullptr && form->change == CurrentLavc::avoption;
    // "a:b" is refused in both kinds of list, while "a,b" is refused only for an option that goes
    // into "o=". With the classic forms no entry is looked up, so only the colon counts there.
    for (const char separator : in_avoption ? std::string_view(":,") : std::string_view(":")) {
        if (value.find(separator) != std::string::npos) {
            return std::string(f.name) + " holds \"" + separator +
                   "\", which mencoder would take as the start of another option: remove it\n";
        }
    }
    return std::nullopt;
}

std::optional<std::string> current_forms_refusal(const EncodeSettings& s, const FieldInfo& f) {
    const LavcCurrentForm* form = current_lavc_form(f.name);
    // An option without an entry has no limit under the current forms.
    if (form == nullptr) {
        return std::nullopt;
    }
    if (form->change == CurrentLavc::removed) {
        return std::string(f.name) + " is not taken by this mencoder: switch it off\n";
    }
    if (f.kind == FieldKind::choice) {
        const auto index = static_cast<size_t>(get_number(s, f));
        // The entry's values run parallel to the field's choices; a missing or empty value marks a
        // choice that cannot be written for this mencoder.
        if (index >= form->values.size() || form->values[index].empty()) {
            std::string offered;
            // Lists only the choices that can be written: choices x, y and z with values "a", ""
            // and "c" offer "x, z".
            for (size_t i = 0; i < form->values.size(); ++i) {
                if (!form->values[i].empty()) {
                    offered += (offered.empty() ? "" : ", ") + std::string(f.entries[i]);
                }
            }
            return std::string(f.name) + " " + std::string(f.entries[index]) +
                   " has no equivalent in this mencoder: choose " + offered + ", or switch " + std::string(f.name) +
                   " off\n";
        }
    }
    return std::nullopt;
}

// The built-in value of a path field is a word that stands in its place until the user picks a file.
bool still_placeholder(const EncodeSettings& s, std::string_view name) {
    const FieldInfo& f = field(name);
    // The test is on the text alone, so typing the built-in word by hand also counts as not having
    // picked a file.
    return get_text(s, f) == f.text_default;
}

// What to do about a file, in the words of the front end: the window's user picks it, kovrel-cli's gives it.
std::string mend(const JobFacts& facts, std::string_view window, std::string_view cli) {
    return std::string(facts.front_end == FrontEnd::cli ? cli : window);
}

// ", or pick the container that matches its name" when the destination's extension is another container's.
std::string other_container_words(const EncodeSettings& s, const JobFacts& facts) {
    for (const int32_t other : {container::avi, container::mp4, container::mkv}) {
        if (other != s.container && names_container(s.destfile, other)) {
            // value_words reads the container from settings, so a copy with the other container is
            // needed to get that container's word; the job's own settings stay as they are.
            EncodeSettings named = s;
            named.container = other;
            return ", or " + mend(facts, "pick the container that matches its name",
                                  "give --set container=" + value_words(named, field("container")));
        }
    }
    return {};
}

// A time in seconds as ffprobe writes it, whatever the locale; nothing for "N/A" or anything else that is not a
// number.
std::optional<double> seconds_value(std::string_view text) {
    double value = 0;
    // Negative times are let through, as a stream may start before zero. The limit drops values
    // far beyond any real time.
    if (!read_double(text, value) || std::fabs(value) > 1e9) {
        return std::nullopt;
    }
    return value;
}

// "1", "1 or 2", "1 to 5": the sound tracks there are to pick from.
std::string track_choices(size_t tracks) {
    if (tracks == 1) {
        return "1";
    }
    return tracks == 2 ? "1 or 2" : "1 to " + std::to_string(tracks);
}

// What a muxed job needs of the machine and the source: ffmpeg, a source file it can read again for the sound,
// the sound track asked for, and sound the container can hold when it is copied.
std::optional<std::string> mux_refusal(const EncodeSettings& s, const JobFacts& facts) {
    // An empty reason means the job needs no muxing, and none of the checks below applies.
    // Otherwise the reason opens most of the messages, so that the user sees which setting brought
    // the demand.
    const std::string reason = mux_reason(s);
    if (reason.empty()) {
        return std::nullopt;
    }
    const std::string undo =
        mend(facts, "set the formats page back to its built-in values", "give " + mux_undo_words(s));
    if (facts.ffmpeg.empty()) {
        return reason + " needs ffmpeg, which is not installed: install the ffmpeg package, or " + undo + "\n";
    }
    if (s.source_type == source::dvd) {
        return reason + " takes the sound from a video file, and the source is a dvd: " + undo + "\n";
    }
    if (s.source_type != source::video_file || s.srcfile.empty() || !facts.source_exists) {
        return std::nullopt;  // the builder and the source's checks name these
    }
    if (!facts.source_regular_file) {
        return reason + " reads the source again for its sound, and " + quoted(s.srcfile) +
               " is not a regular file: " + mend(facts, "pick a video file", "give a video file") + ", or " + undo +
               "\n";
    }
    const std::vector<SoundTrack>& tracks = facts.sound_tracks;
    // Tracks that could not be listed are no ground for a refusal either: neither the track number
    // nor the codec can be judged then.
    if (!facts.sound_tracks_known || tracks.empty()) {
        return std::nullopt;  // a source without sound gives a file without sound
    }
    // Tracks count from 1, and 0 or less is taken as the first. Asking for track 3 of 2 gives "the
    // source has 2 sound tracks" and the choice "1 or 2".
    const auto track = static_cast<size_t>(std::max(s.audio_track, 1));
    if (track > tracks.size()) {
        const std::string count =
            std::to_string(tracks.size()) + (tracks.size() == 1 ? " sound track" : " sound tracks");
        return "the source has " + count + ": " +
               mend(facts, "pick " + track_choices(tracks.size()) + " as sound track",
                    "give --set audio_track=" + track_choices(tracks.size())) +
               "\n";
    }
    const std::string& codec = tracks.at(track - 1).codec;
    // The source's codec matters only when its sound is copied; otherwise the sound is encoded
    // anew. A codec without a name cannot be judged and passes.
    if (s.audio_format == audio_format::audio_page && s.audio_codec == audio::copy && !codec.empty() &&
        !container_holds_sound(s.container, codec)) {
        return "audio_format audio page copies the source's sound, " + codec + ", which " +
               std::string(container_words(s.container)) +
               " cannot hold: " + mend(facts, "pick aac as the sound", "give --set audio_format=aac") + "\n";
    }
    return std::nullopt;
}

std::optional<std::string> source_refusal(const EncodeSettings& s, const JobFacts& facts) {
    if (s.source_type == source::video_file && !s.srcfile.empty()) {
        // Comes before the test for existence, so the user is told that no file was chosen and not
        // that a file named like the placeholder is missing.
        if (still_placeholder(s, "srcfile")) {
            return "no source file is chosen: " +
                   mend(facts, "pick the file to encode", "give it with --set srcfile=FILE") + "\n";
        }
        if (!facts.source_exists) {
            return "the source file " + quoted(s.srcfile) +
                   " does not exist: " + mend(facts, "pick the file to encode", "give a file that exists") + "\n";
        }
        // Only a probe that found no video refuses the job. A source that was not checked goes on,
        // and checks_note tells of it.
        if (facts.source_video == JobFacts::SourceVideo::none) {
            return "the source file " + quoted(s.srcfile) +
                   " holds no video that ffprobe can read: " + mend(facts, "pick a video file", "give a video file") +
                   "\n";
        }
    }
    // The device is looked at only with the current forms; with the classic ones a missing device
    // is not refused here.
    if (s.source_type == source::dvd && facts.forms == EncoderForms::current && !s.dvd_device.empty() &&
        !facts.dvd_device_exists) {
        return "the dvd device " + quoted(s.dvd_device) +
               " does not exist: give the drive (such as /dev/dvd), a disc image or a folder holding VIDEO_TS\n";
    }
    return std::nullopt;
}

std::optional<std::string> destination_refusal(const EncodeSettings& s, const JobFacts& facts) {
    if (s.destfile.empty()) {
        // An empty destination gets no refusal here, and the tests below all need a name.
        return std::nullopt;
    }
    const std::string destination = quoted(s.destfile);
    if (still_placeholder(s, "destfile")) {
        return "no destination is chosen: " +
               mend(facts, "pick a destination",
                    "give it with --set destfile=FILE" + std::string(container_extension(s.container))) +
               "\n";
    }
    // Encoding onto the source would destroy it while it is being read, so this is refused
    // whatever the container or folder.
    if (facts.destination_is_source) {
        return "the destination " + destination +
               " is the source file: " + mend(facts, "pick another destination", "give another destination") + "\n";
    }
    // Holds the name of the other job's source, and is empty when there is no such clash.
    if (!facts.destination_is_source_of.empty()) {
        return "the destination " + destination + " is the source of another job, " +
               quoted(facts.destination_is_source_of) + ": " +
               mend(facts, "pick another destination", "give another destination") + "\n";
    }
    // With the avi container, "film.mkv" is refused with two ways out: a name ending in avi's
    // extension, or the mkv container. The second is offered only when the name fits a container
    // Kovrel knows.
    if (!names_container(s.destfile, s.container)) {
        return "the destination " + destination + " names another kind of file: the container is " +
               value_words(s, field("container")) + ", so name the destination " +
               std::string(container_extension(s.container)) + other_container_words(s, facts) + "\n";
    }
    if (facts.destination_not_a_file) {
        return "the destination " + destination + " is not a file (a folder, a pipe or a device): " +
               mend(facts, "pick a new name or a file to write over", "give a new name or a file to write over") + "\n";
    }
    const std::string folder = quoted(folder_of(s.destfile));
    // The folder is tested for existence before write access, so a missing folder is not reported
    // as one that cannot be written in.
    if (!facts.destination_folder_exists) {
        return "the folder " + folder + " of the destination does not exist: " +
               mend(facts, "pick a destination in a folder that exists", "give a destination in a folder that exists") +
               "\n";
    }
    if (!facts.destination_folder_writable) {
        return "cannot write in " + folder + ", the folder of the destination: " +
               mend(facts, "pick a destination in a folder you can write in",
                    "give a destination in a folder you can write in") +
               "\n";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> settings_refusal(const EncodeSettings& s, EncoderForms forms) {
    // The fields checked below reach the encoder only in a lavc encode, so other codecs and the
    // h26x formats skip them.
    if (!uses_lavc(s.video_codec) || encodes_h26x(s)) {
        return std::nullopt;
    }
    for (const FieldInfo& f : fields()) {
        // An option that is switched off is passed over, so a bad value left in it does not hold
        // up the job.
        if (f.lavc == LavcForm::none || !enabled(s, f.name)) {
            continue;
        }
        std::optional<std::string> refusal;
        if (f.kind == FieldKind::text) {
            refusal = separator_refusal(s, f, forms);
        }
        // A field has at most one refusal told; the separator comes first, and the current forms
        // are asked only when it found nothing.
        if (!refusal && forms == EncoderForms::current) {
            refusal = current_forms_refusal(s, f);
        }
        if (refusal) {
            return refusal;
        }
    }
    // This rule ties two options together, which the loop, looking at one field at a time, cannot
    // see.
    if (forms == EncoderForms::current && enabled(s, "vrc_buf_size") && !enabled(s, "vrc_maxrate")) {
        return std::string(
            "vrc_buf_size needs vrc_maxrate with this mencoder: switch vrc_maxrate on too, or "
            "vrc_buf_size off\n");
    }
    return std::nullopt;
}

std::optional<std::string> encoder_refusal(const EncodeSettings& s, const JobFacts& facts) {
    // An empty program name is let through here, and the checks of the settings still run.
    if (!s.mencoder_exe.empty()) {
        if (facts.encoder == EncoderFound::not_found) {
            return "the encoder program " + quoted(s.mencoder_exe) +
                   " cannot be found: install the mencoder package, or set mencoder exe to the program\n";
        }
        if (facts.encoder == EncoderFound::cannot_run) {
            return "the encoder program " + quoted(s.mencoder_exe) +
                   " cannot be run: set mencoder exe to a program that runs\n";
        }
    }
    // Goes before settings_refusal, so a formats page that this encoder cannot serve is told
    // before any single lavc option.
    if (std::optional<std::string> refusal = formats_refusal(s, facts)) {
        return refusal;
    }
    return settings_refusal(s, facts.forms);
}

std::optional<std::string> formats_refusal(const EncodeSettings& s, const JobFacts& facts) {
    // Gives the first formats field that was changed, which the next message names. When there is
    // none, the rules below have nothing to judge.
    const FieldInfo* changed = first_formats_change(s);
    if (changed == nullptr) {
        return std::nullopt;
    }
    // The formats page depends on the rule set that gives each job a folder of its own, so this
    // comes before any rule about single formats.
    if (!rules_of(facts.forms).job_folder) {
        return std::string(changed->name) + " " + value_words(s, *changed) +
               " needs today's mencoder, and this one takes the classic forms: " +
               mend(facts, "set the formats page back to its built-in values",
                    "give " + built_in_set_words(s, *changed)) +
               "\n";
    }
    const bool h265 = s.video_format == video_format::h265;
    if (h265 && s.container == container::avi) {
        return "video_format h265 cannot be read back from an AVI file: " +
               mend(facts, "pick mp4 or mkv as the container", "give --set container=mp4 or --set container=mkv") +
               "\n";
    }
    // The field holds the index of a choice, not a number of passes: 1 stands for "2 passes".
    const bool two_passes = s.h26x_passes == 1;
    if (h265 && two_passes) {
        return "h26x_passes 2 passes is not taken by x265 through this mencoder: " +
               mend(facts, "pick 1 pass, or h264 as the video",
                    "give --set \"h26x_passes=1 pass\" or --set video_format=h264") +
               "\n";
    }
    // h265 with two passes has already been refused above, so this meets the other h26x formats. A
    // first pass gathers figures for spreading a bitrate, and crf sets a quality with no bitrate
    // to spread.
    if (encodes_h26x(s) && two_passes && s.h26x_rate == h26x_rate::crf) {
        return "h26x_passes 2 passes needs a bitrate, and the rate is crf: " +
               mend(facts, "pick bitrate as the rate, or 1 pass",
                    "give --set h26x_rate=bitrate or --set \"h26x_passes=1 pass\"") +
               "\n";
    }
    const bool muxed = is_muxed(s);
    // These rules concern a picture that mencoder encodes itself and ffmpeg then puts into the
    // container; the h26x formats have had theirs above.
    if (muxed && !encodes_h26x(s)) {
        if (s.video_codec == codec::frameno) {
            return "video_codec frameno writes no picture for " + mux_reason(s) + ": " +
                   mend(facts, "pick mpeg4(lavc) as the video codec, or h264 as the video",
                        "give --set \"video_codec=mpeg4(lavc)\" or --set video_format=h264") +
                   "\n";
        }
        if (s.video_codec == codec::msmpeg4 && s.container == container::mp4) {
            return "video_codec msmpeg4(lavc) cannot go into an MP4 file: " +
                   mend(facts, "pick mpeg4(lavc) as the video codec, or mkv as the container",
                        "give --set \"video_codec=mpeg4(lavc)\" or --set container=mkv") +
                   "\n";
        }
        if (s.autopass == passes::three) {
            // The first of three passes encodes the sound, which a muxed job takes from the source instead.
            return "autopass 3 passes encodes the sound in its first pass, which " + mux_reason(s) +
                   " takes from the source instead: " +
                   mend(facts, "pick 2 passes", "give --set \"autopass=2 passes\"") + "\n";
        }
    }
    // Holds whether or not the job is muxed, so it stands outside the group above.
    if (s.audio_format == audio_format::opus && s.container != container::mkv) {
        return "audio_format opus goes into an MKV file only: " +
               mend(facts, "pick mkv as the container, or aac as the sound",
                    "give --set container=mkv or --set audio_format=aac") +
               "\n";
    }
    // audio_codec counts only while audio_format is left to the audio page; with aac or opus
    // chosen there, a pcm setting has no say and is not refused.
    if (muxed && s.audio_format == audio_format::audio_page && s.audio_codec == audio::pcm &&
        s.container == container::mp4) {
        return "audio_codec pcm cannot go into an MP4 file: " +
               mend(facts, "pick aac as the sound, or mp3lame as the audio codec",
                    "give --set audio_format=aac or --set audio_codec=mp3lame") +
               "\n";
    }
    return std::nullopt;
}

// Walks the answer line by line and keeps track of which stream the lines belong to. A codec_name
// is held until its codec_type shows what it names; channels, language and start times that follow
// are put to that stream. Lines that match nothing are passed over, so an empty answer gives no
// video and no tracks.
SourceStreams parse_source_streams(std::string_view answer) {
    SourceStreams streams;
    // A view into the answer, copied into a string when a sound track is stored, so the result
    // does not depend on the answer's lifetime.
    std::string_view codec;
    bool audio_seen = false;
    bool in_sound_track = false;  // the lines are a sound track's, after its codec_type
    bool in_video = false;        // the lines are a video stream's
    for (size_t start = 0; start < answer.size();) {
        const size_t end = std::min(answer.find('\n', start), answer.size());
        const std::string_view line = answer.substr(start, end - start);
        start = end + 1;
        if (line.starts_with("codec_name=")) {
            codec = line.substr(11);
            // A new stream has begun, so channels or a language that follow must not be put to the
            // sound track before it.
            in_sound_track = false;
        } else if (line == "codec_type=video") {
            streams.video = true;
        } else if (line == "codec_type=audio") {
            // audio_codec is the codec of the first sound track; later tracks appear only in the
            // list.
            if (!audio_seen) {
                audio_seen = true;
                streams.audio_codec = std::string(codec);
            }
            // Channels and language start as 0 and empty, and stay so when the stream gives no
            // such lines.
            streams.sound_tracks.push_back({std::string(codec), 0, {}});
        } else if (in_sound_track && line.starts_with("channels=")) {
            // A negative count is stored as 0.
            streams.sound_tracks.back().channels = std::max(0, text_to_number(line.substr(9)));
        } else if (in_sound_track && line.starts_with("TAG:language=")) {
            streams.sound_tracks.back().language = std::string(line.substr(13));
        } else if (line.starts_with("start_time=")) {
            if (const std::optional<double> stream_start = seconds_value(line.substr(11))) {
                // Keeps the earliest start of all streams, whatever their kind: starts of 0.08 and
                // then 0.0 leave 0.0. The first value read is compared with itself and so stands.
                streams.first_start_s = std::min(streams.first_start_s.value_or(*stream_start), *stream_start);
                // Only the first video start that can be read counts; a second video stream does
                // not replace it.
                if (in_video && !streams.video_start_s) {
                    streams.video_start_s = stream_start;
                }
            }
        }
        // Runs after the chain above, which still needed the codec. Clearing it here keeps a
        // stream without a codec_name line from taking over the name of the one before.
        if (line.starts_with("codec_type=")) {
            codec = {};
            in_sound_track = line == "codec_type=audio";
            in_video = line == "codec_type=video";
        } else if (line.starts_with("codec_name=")) {
            // Between a stream's codec_name and its codec_type its kind is not known yet, so a
            // start time there must not count as the video's.
            in_video = false;
        }
    }
    return streams;
}

double sound_offset_s(const SourceStreams& streams) {
    if (!streams.first_start_s || !streams.video_start_s) {
        return 0;
    }
    // The result is never above 0: with the earliest stream at 0.50 and the video at 0.58 it is
    // -0.08, and when the video starts first it is 0. An unknown start gives 0 as well.
    return std::min(0.0, *streams.first_start_s - *streams.video_start_s);
}

bool copy_refused(std::string_view audio_codec) {
    // Measured with today's encoder; mp3, mp2, ac3, pcm, flac, alac and vorbis are copied.
    return audio_codec == "aac" || audio_codec == "opus" || audio_codec == "eac3";
}

std::optional<std::string> audio_refusal(const EncodeSettings& s, const JobFacts& facts) {
    // A muxed job is left out because its copied sound is judged by mux_refusal, against what the
    // chosen container can hold.
    if (s.source_type != source::video_file || s.audio_codec != audio::copy || is_muxed(s) ||
        !copy_refused(facts.source_audio_codec)) {
        return std::nullopt;
    }
    return "the source's sound is " + facts.source_audio_codec + ", which the encoder cannot copy into an AVI file: " +
           mend(facts, "pick mp3lame as the audio codec on the audio page", "give --set audio_codec=mp3lame") + "\n";
}

// The order matters: mux_refusal and picture_refusal return nothing for a source that does not
// exist, as source_refusal has named it by then. Moving them ahead would not fail, but a new check
// placed here must not count on facts that a later one tests.
std::optional<std::string> job_refusal(const EncodeSettings& s, const JobFacts& facts) {
    if (std::optional<std::string> refusal = encoder_refusal(s, facts)) {
        return refusal;
    }
    if (std::optional<std::string> refusal = source_refusal(s, facts)) {
        return refusal;
    }
    if (std::optional<std::string> refusal = audio_refusal(s, facts)) {
        return refusal;
    }
    if (std::optional<std::string> refusal = mux_refusal(s, facts)) {
        return refusal;
    }
    if (std::optional<std::string> refusal = picture_refusal(s, facts)) {
        return refusal;
    }
    if (std::optional<std::string> refusal = destination_refusal(s, facts)) {
        return refusal;
    }
    // Tested last, and only for a job that would write the file into the current folder; other
    // jobs may run beside an unusable one.
    if (!facts.frameno_here_usable && writes_frameno_here(s, facts.forms)) {
        return std::string(temporary_file_name) +
               " here is not a file Kovrel can use: remove it, or run the job from another folder\n";
    }
    return std::nullopt;
}

std::optional<std::string> picture_refusal(const EncodeSettings& s, const JobFacts& facts) {
    if (s.source_type != source::video_file || s.srcfile.empty() || !facts.source_exists) {
        return std::nullopt;  // the builder and the source's checks name these
    }
    // Comes before subtitle_refusal, which would otherwise judge the track against a list that was
    // never read. A subtitle file of its own makes the track list needless.
    if (s.subtitle_track > 0 && s.subtitle_file.empty() && !facts.subtitle_codecs_known) {
        return "subtitle_track: ffprobe could not list the source's subtitle tracks: set subtitle_track to 0\n";
    }
    if (std::optional<std::string> refusal = subtitle_refusal(s, facts.subtitle_codecs)) {
        return *refusal + "\n";
    }
    if (!s.subtitle_file.empty() && !facts.subtitle_file_exists) {
        return "subtitle_file: " + quoted(s.subtitle_file) + " is not there: " +
               mend(facts, "pick the subtitle file, or clear subtitle_file",
                    "give --set subtitle_file=FILE, or --set subtitle_file= for none") +
               "\n";
    }
    // A job of the whole source does not need its frames, so failing to read them matters only
    // below this line.
    if (!has_range(s)) {
        return std::nullopt;
    }
    if (!facts.source_frames) {
        const std::string why = facts.source_frames_failure.empty() ? std::string("ffprobe did not read its frames")
                                                                    : facts.source_frames_failure;
        return "range_start: the source cannot be cut by its frames (" + why + "): clear range_start and range_end\n";
    }
    // frame_range gives either the range or the text of why it cannot be had; here only the text
    // is of use.
    const std::variant<FrameRange, std::string> range = frame_range(s.range_start, s.range_end, *facts.source_frames);
    if (const std::string* why = std::get_if<std::string>(&range)) {
        return *why + "\n";
    }
    return std::nullopt;
}

// Nothing comes back in three cases: no range is set, the source's frames are unknown, or the
// range is refused. A caller cannot tell a whole job from a bad range by this, so job_refusal has
// to pass first.
std::optional<FrameRange> job_range(const EncodeSettings& s, const JobFacts& facts) {
    if (!has_range(s) || !facts.source_frames) {
        return std::nullopt;
    }
    // The same call with the same arguments as in picture_refusal, so the range that was checked
    // is the range that is used. Change both together.
    const std::variant<FrameRange, std::string> range = frame_range(s.range_start, s.range_end, *facts.source_frames);
    const FrameRange* frames = std::get_if<FrameRange>(&range);
    return frames != nullptr ? std::optional<FrameRange>(*frames) : std::nullopt;
}

bool writes_frameno_here(const EncodeSettings& s, EncoderForms forms) {
    // Three passes share a sound file between them; without a job folder it lands in the current
    // one.
    return s.autopass == passes::three && !rules_of(forms).job_folder;
}

std::string checks_note(const EncodeSettings& s, const JobFacts& facts) {
    std::string note;
    if (s.source_type == source::video_file && facts.source_video == JobFacts::SourceVideo::not_checked) {
        note = "the source was not checked: ffprobe is not installed";
    }
    // The encoder takes a fixed quantiser over a bitrate: the file comes out at whatever size vqscale gives.
    if (uses_lavc(s.video_codec) && s.vqscale_enabled && s.vbitrate_enabled) {
        // Both notes can apply at once; "; " joins them, and is left out when this one stands
        // alone.
        note += (note.empty() ? "" : "; ") + std::string("the fixed quantiser vqscale was used: vbitrate is ignored");
    }
    return note;
}

std::vector<std::string> video_probe_arguments(const std::string& source) {
    // Each stream gives its codec_name line, then its codec_type line, a sound track's channels, the stream's start
    // and then a sound track's language.
    // (The compact and csv forms add fields of their own for some containers, such as MPEG-PS.)
    std::vector<std::string> arguments = {"-v", "error"};
    // parse_source_streams matches these key names letter for letter and relies on one key a line
    // without section lines, so a change here needs one there.
    arguments.insert(arguments.end(),
                     {"-show_entries", "stream=codec_name,codec_type,channels,start_time:stream_tags=language", "-of",
                      "default=noprint_wrappers=1"});
    arguments.push_back(ffmpeg_input(source));
    return arguments;
}

}  // namespace kovrel::core
