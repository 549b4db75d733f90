#include "job_checks.h"

#include "chunk_plan.h"
#include "command_line.h"
#include "field_table.h"
#include "file_names.h"

namespace kovrel::core {
namespace {

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

bool enabled(const EncodeSettings& s, std::string_view option) {
    return get_number(s, field(field(option).enabled_by)) != 0;
}

// A lavc text value is written into mencoder's ":"-separated list, and an "o=" value into libavcodec's
// ","-separated one; mencoder has no quoting there, so such a character would start another option.
std::optional<std::string> separator_refusal(const EncodeSettings& s, const FieldInfo& f, EncoderForms forms) {
    const std::string value = get_text(s, f);
    const LavcCurrentForm* form = forms == EncoderForms::current ? current_lavc_form(f.name) : nullptr;
    const bool in_avoption = form != nullptr && form->change == CurrentLavc::avoption;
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
    if (form == nullptr) {
        return std::nullopt;
    }
    if (form->change == CurrentLavc::removed) {
        return std::string(f.name) + " is not taken by this mencoder: switch it off\n";
    }
    if (f.kind == FieldKind::choice) {
        const auto index = static_cast<size_t>(get_number(s, f));
        if (index >= form->values.size() || form->values[index].empty()) {
            std::string offered;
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
    return get_text(s, f) == f.text_default;
}

// What to do about a file, in the words of the front end: the window's user picks it, kovrel-cli's gives it.
std::string mend(const JobFacts& facts, std::string_view window, std::string_view cli) {
    return std::string(facts.front_end == FrontEnd::cli ? cli : window);
}

std::optional<std::string> source_refusal(const EncodeSettings& s, const JobFacts& facts) {
    if (s.source_type == source::video_file && !s.srcfile.empty()) {
        if (still_placeholder(s, "srcfile")) {
            return "no source file is chosen: " +
                   mend(facts, "pick the file to encode", "give it with --set srcfile=FILE") + "\n";
        }
        if (!facts.source_exists) {
            return "the source file " + quoted(s.srcfile) +
                   " does not exist: " + mend(facts, "pick the file to encode", "give a file that exists") + "\n";
        }
        if (facts.source_video == JobFacts::SourceVideo::none) {
            return "the source file " + quoted(s.srcfile) +
                   " holds no video that ffprobe can read: " + mend(facts, "pick a video file", "give a video file") +
                   "\n";
        }
    }
    if (s.source_type == source::dvd && facts.forms == EncoderForms::current && !s.dvd_device.empty() &&
        !facts.dvd_device_exists) {
        return "the dvd device " + quoted(s.dvd_device) +
               " does not exist: give the drive (such as /dev/dvd), a disc image or a folder holding VIDEO_TS\n";
    }
    return std::nullopt;
}

std::optional<std::string> destination_refusal(const EncodeSettings& s, const JobFacts& facts) {
    if (s.destfile.empty()) {
        return std::nullopt;
    }
    const std::string destination = quoted(s.destfile);
    if (still_placeholder(s, "destfile")) {
        return "no destination is chosen: " +
               mend(facts, "pick a destination", "give it with --set destfile=FILE.avi") + "\n";
    }
    if (facts.destination_is_source) {
        return "the destination " + destination +
               " is the source file: " + mend(facts, "pick another destination", "give another destination") + "\n";
    }
    if (!facts.destination_is_source_of.empty()) {
        return "the destination " + destination + " is the source of another job, " +
               quoted(facts.destination_is_source_of) + ": " +
               mend(facts, "pick another destination", "give another destination") + "\n";
    }
    if (!names_container(s.destfile, container::avi)) {
        return "the destination " + destination +
               " names another kind of file: Kovrel writes AVI files, so name the destination .avi\n";
    }
    if (facts.destination_not_a_file) {
        return "the destination " + destination + " is not a file (a folder, a pipe or a device): " +
               mend(facts, "pick a new name or a file to write over", "give a new name or a file to write over") + "\n";
    }
    const std::string folder = quoted(folder_of(s.destfile));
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
    if (!uses_lavc(s.video_codec)) {
        return std::nullopt;
    }
    for (const FieldInfo& f : fields()) {
        if (f.lavc == LavcForm::none || !enabled(s, f.name)) {
            continue;
        }
        std::optional<std::string> refusal;
        if (f.kind == FieldKind::text) {
            refusal = separator_refusal(s, f, forms);
        }
        if (!refusal && forms == EncoderForms::current) {
            refusal = current_forms_refusal(s, f);
        }
        if (refusal) {
            return refusal;
        }
    }
    if (forms == EncoderForms::current && enabled(s, "vrc_buf_size") && !enabled(s, "vrc_maxrate")) {
        return std::string(
            "vrc_buf_size needs vrc_maxrate with this mencoder: switch vrc_maxrate on too, or "
            "vrc_buf_size off\n");
    }
    return std::nullopt;
}

std::optional<std::string> encoder_refusal(const EncodeSettings& s, const JobFacts& facts) {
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
    return settings_refusal(s, facts.forms);
}

SourceStreams parse_source_streams(std::string_view answer) {
    SourceStreams streams;
    std::string_view codec;
    bool audio_seen = false;
    for (size_t start = 0; start < answer.size();) {
        const size_t end = std::min(answer.find('\n', start), answer.size());
        const std::string_view line = answer.substr(start, end - start);
        start = end + 1;
        if (line.starts_with("codec_name=")) {
            codec = line.substr(11);
        } else if (line == "codec_type=video") {
            streams.video = true;
        } else if (line == "codec_type=audio" && !audio_seen) {
            audio_seen = true;
            streams.audio_codec = std::string(codec);
        }
        if (line.starts_with("codec_type=")) {
            codec = {};
        }
    }
    return streams;
}

bool copy_refused(std::string_view audio_codec) {
    // Measured with today's encoder; mp3, mp2, ac3, pcm, flac, alac and vorbis are copied.
    return audio_codec == "aac" || audio_codec == "opus" || audio_codec == "eac3";
}

std::optional<std::string> audio_refusal(const EncodeSettings& s, const JobFacts& facts) {
    if (s.source_type != source::video_file || s.audio_codec != audio::copy ||
        !copy_refused(facts.source_audio_codec)) {
        return std::nullopt;
    }
    return "the source's sound is " + facts.source_audio_codec + ", which the encoder cannot copy into an AVI file: " +
           mend(facts, "pick mp3lame as the audio codec on the audio page", "give --set audio_codec=mp3lame") + "\n";
}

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
    if (std::optional<std::string> refusal = destination_refusal(s, facts)) {
        return refusal;
    }
    if (!facts.frameno_here_usable && writes_frameno_here(s, facts.forms)) {
        return std::string(temporary_file_name) +
               " here is not a file Kovrel can use: remove it, or run the job from another folder\n";
    }
    return std::nullopt;
}

bool writes_frameno_here(const EncodeSettings& s, EncoderForms forms) {
    return s.autopass == passes::three && !rules_of(forms).job_folder;
}

std::string checks_note(const EncodeSettings& s, const JobFacts& facts) {
    std::string note;
    if (s.source_type == source::video_file && facts.source_video == JobFacts::SourceVideo::not_checked) {
        note = "the source was not checked: ffprobe is not installed";
    }
    // The encoder takes a fixed quantiser over a bitrate: the file comes out at whatever size vqscale gives.
    if (uses_lavc(s.video_codec) && s.vqscale_enabled && s.vbitrate_enabled) {
        note += (note.empty() ? "" : "; ") + std::string("the fixed quantiser vqscale was used: vbitrate is ignored");
    }
    return note;
}

std::vector<std::string> video_probe_arguments(const std::string& source) {
    // Each stream gives its codec_name line, then its codec_type line. (The compact and csv forms add fields of
    // their own for some containers, such as MPEG-PS.)
    std::vector<std::string> arguments = {"-v", "error"};
    arguments.insert(arguments.end(),
                     {"-show_entries", "stream=codec_name,codec_type", "-of", "default=noprint_wrappers=1"});
    arguments.push_back(ffmpeg_input(source));
    return arguments;
}

}  // namespace kovrel::core
