#include "command_line.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "field_table.h"
#include "formats_job.h"
#include "shell_quote.h"

namespace kovrel::core {
namespace {

std::string number(long value) {
    return std::to_string(value);
}

// Today's encoder takes some lavc options only inside libavcodec's "o=" option, under libavcodec's names; they
// are gathered and written once, after the others, since a second "o=" replaces the first.
void append_avoption(std::vector<std::string>& avoptions, const EncodeSettings& s, const FieldInfo& f,
                     const LavcCurrentForm& form) {
    if (get_number(s, field(f.enabled_by)) == 0) {
        return;
    }
    std::string value;
    if (f.kind == FieldKind::text) {
        value = shell_bare(get_text(s, f));
    } else {
        const auto index = static_cast<size_t>(get_number(s, f));
        value = index < form.values.size() ? std::string(form.values[index]) : std::string();
    }
    if (!value.empty() || f.kind == FieldKind::text) {
        avoptions.push_back(std::string(form.avoption) + "=" + value);
    }
}

void append_lavc_option(std::string& cmd, const EncodeSettings& s, const FieldInfo& f, int8_t passes_left) {
    const bool enabled = get_number(s, field(f.enabled_by)) != 0;
    const std::string key = ":" + std::string(f.name) + "=";
    switch (f.lavc) {
        case LavcForm::number:
            if (enabled) {
                cmd += key + number(get_number(s, f));
            }
            break;
        case LavcForm::on_switch:
            if (enabled && get_number(s, f) == 1) {
                cmd += key + "1";
            }
            break;
        case LavcForm::pass:
            // A multi-pass job names its pass whatever the option's own check mark says.
            if (passes_left == 2) {
                cmd += key + "1";
            } else if (passes_left == 1) {
                cmd += key + "2";
            } else if (enabled) {
                cmd += key + number(get_number(s, f));
            }
            break;
        case LavcForm::text:
            if (enabled) {
                cmd += key + shell_bare(get_text(s, f));
            }
            break;
        case LavcForm::none:
            break;
    }
}

void add_filter(std::string& filters, const std::string& filter) {
    if (!filters.empty()) {
        filters += ",";
    }
    filters += filter;
}

// The text after "-lavcopts ": the codec, then the options in the table's order, then any "o=".
std::string lavc_options(const EncodeSettings& s, int8_t passes_left, const FormsRules& rules) {
    std::string options = s.video_codec == codec::mpeg4 ? "vcodec=mpeg4" : "vcodec=msmpeg4";
    std::vector<std::string> avoptions;
    for (const FieldInfo& f : fields()) {
        if (f.lavc == LavcForm::none) {
            continue;
        }
        const LavcCurrentForm* form = rules.lavc_avoptions ? current_lavc_form(f.name) : nullptr;
        if (form == nullptr || form->change == CurrentLavc::same) {
            append_lavc_option(options, s, f, passes_left);
        } else if (form->change == CurrentLavc::avoption) {
            append_avoption(avoptions, s, f, *form);
        }
    }
    for (size_t i = 0; i < avoptions.size(); ++i) {
        options += (i == 0 ? ":o=" : ",") + avoptions[i];
    }
    return options;
}

// The encoder's numbers of the scalers in the order the window lists them (it numbers 3 "experimental" and 5
// "area", which the window does not offer).
constexpr std::array<int, 9> sws_numbers{0, 1, 2, 4, 6, 7, 8, 9, 10};

long sws_number(int32_t sws) {
    return sws >= 0 && static_cast<size_t>(sws) < sws_numbers.size() ? sws_numbers.at(static_cast<size_t>(sws)) : sws;
}

// The rotate filter turns by 90 degrees only: clockwise with 1, counter-clockwise with 2.
std::string rotate_filter(int32_t rotate) {
    switch (rotate) {
        case 1:
            return "rotate=1";
        case 2:
            return "rotate=1,rotate=1";
        case 3:
            return "rotate=2";
        default:
            return {};
    }
}

bool scales(const EncodeSettings& s) {
    return text_to_number(s.scale_x) > 0 && text_to_number(s.scale_y) > 0;
}

// The filter chain in the order the encoder applies it: crop, scale, mirror, flip, rotate.
std::string filters(const EncodeSettings& s, const FormsRules& rules) {
    std::string chain;
    const int32_t crop_width = text_to_number(s.crop_width);
    const int32_t crop_height = text_to_number(s.crop_height);
    if (crop_width > 0 && crop_height > 0) {
        add_filter(chain, "crop=" + number(crop_width) + ":" + number(crop_height) + ":" +
                              number(text_to_number(s.crop_x)) + ":" + number(text_to_number(s.crop_y)));
    }
    if (scales(s)) {
        add_filter(chain, "scale=" + number(text_to_number(s.scale_x)) + ":" + number(text_to_number(s.scale_y)));
    }
    if (s.mirror == 1) {
        add_filter(chain, "mirror");
    }
    if (s.flip == 1) {
        // Today's flip, first in the list, turns over the decoder's picture with its padding rows: the picture
        // comes out shifted, garbage at the top. A scale to the same size hands it an exact copy.
        add_filter(chain, rules.flip_after_a_copy && chain.empty() ? "scale,flip" : "flip");
    }
    if (s.rotate != 0) {
        add_filter(chain, rotate_filter(s.rotate));
    }
    return chain;
}

// " -sws N " when the picture is scaled, then "-vop " (or "-vf ") and the filters when there are any.
std::string effects(const EncodeSettings& s, const FormsRules& rules) {
    std::string piece;
    if (scales(s)) {
        piece += " -sws " + number(sws_number(s.sws)) + " ";
    }
    if (const std::string chain = filters(s, rules); !chain.empty()) {
        piece += std::string(rules.filter_option) + chain;
    }
    return piece;
}

constexpr std::array<std::string_view, 3> mp3_mode_names{"cbr", "abr", "vbr"};

// The text after "-lameopts ": the mode, then the lame values the mode uses (the field table says which).
std::string lame_options(const EncodeSettings& s, const FormsRules& rules) {
    const auto used = [&](std::string_view name) { return used_by_mp3_mode(field(name), s.mp3_type); };
    std::string options;
    if (s.mp3_type >= 0 && static_cast<size_t>(s.mp3_type) < mp3_mode_names.size()) {
        options = mp3_mode_names.at(static_cast<size_t>(s.mp3_type));
    }
    if (used("vbr_method")) {
        options += "=" + number(s.vbr_method);
    }
    if (used("bitrate")) {
        options += ":br=" + number(s.bitrate);
    }
    if (used("quality")) {
        options += ":q=" + number(s.quality);
    }
    if (used("algo_quality")) {
        options += ":aq=" + number(s.algo_quality);
    }
    // Today's LAME takes ratio as a compression ratio that overrides the bitrate asked for; only VBR's "cbr"
    // method has no other bitrate to keep.
    if (used("ratio") && (!rules.lame_ratio_only_for_vbr_cbr || (s.mp3_type == mp3::vbr && s.vbr_method == 0))) {
        options += ":ratio=" + number(s.ratio);
    }
    if (used("volume")) {
        options += ":vol=" + number(s.volume);
    }
    return options;
}

// What one pass of the job is, as the pieces of its command line ask.
struct PassFacts {
    bool first_of_three = false;  // writes frameno.avi: the audio, and no video yet
    bool lavc_video = false;      // encodes the video with lavc
    bool copies_audio = false;    // passes 2 and 3 of a three-pass lavc job: the audio is in frameno.avi already
};

PassFacts pass_facts(const EncodeSettings& s, int8_t passes_left) {
    const bool lavc = uses_lavc(s.video_codec) && !encodes_h26x(s);
    PassFacts pass;
    pass.first_of_three = passes_left == 3;
    pass.lavc_video = lavc && !pass.first_of_three;
    pass.copies_audio = lavc && s.autopass == passes::three && (passes_left == 1 || passes_left == 2);
    return pass;
}

// The first setting that keeps the pass from having a command line, by its failure line; empty if none.
std::string_view refusal(const EncodeSettings& s, const PassFacts& pass) {
    if (s.mencoder_exe.empty()) {
        return "you forget to fill mencoder exe string\n";
    }
    if (s.source_type == source::video_file && s.srcfile.empty()) {
        return "you forget to fill the input string\n";
    }
    if (s.source_type == source::dvd && s.dvd_device.empty()) {
        return "you forget to fill the dvd device string\n";
    }
    if (s.source_type != source::video_file && s.source_type != source::dvd) {
        return "this input is not supported by the gui for now\n";
    }
    if (!pass.first_of_three && s.destfile.empty()) {
        return "you forget to fill the output string\n";
    }
    return {};
}

// Whether the encoder takes its picture as raw frames on its standard input: a chunk's, or a picture ffmpeg cuts,
// deinterlaces or burns subtitles into.
bool picture_from_pipe(const CommandContext& context) {
    return context.frames_from_pipe || !context.picture_decode.empty();
}

// `"in.mpg" `, `dvd://1 -dvd-device D `, or `-dvd 1 -dvd-device D:U `
std::string source_piece(const EncodeSettings& s, const CommandContext& context) {
    const FormsRules& rules = rules_of(context.forms);
    if (picture_from_pipe(context)) {
        // Every frame it is given, none skipped for the sound's sake; no filter of its own in front of the user's.
        // The cache reads the pipe on a thread of its own in large blocks: the demuxer's own reads of a few KB
        // cost a third more system time, 14 chunks side by side.
        return "- -cache 16384 -demuxer y4m -nosound -noskip -noautoexpand ";
    }
    if (s.source_type == source::video_file) {
        // A muxed job's picture is read by libavformat: the encoder's own readers lose frames its picture alone
        // would have (the last picture stored in MPEG-PS, every frame but the first of an AVI whose MP3 starts
        // early), and the sound they are there to follow is not the encoder's.
        return shell_quoted_path(local_source_path(s.srcfile)) + (is_muxed(s) ? " -demuxer lavf " : " ");
    }
    const std::string title = number(long{s.dvd_title} + 1);
    if (rules.dvd_url) {
        // Today's device is a path (a drive, an image, a folder holding VIDEO_TS) and has no unit.
        return "dvd://" + title + " -dvd-device " + shell_bare(s.dvd_device) + " ";
    }
    return "-dvd " + title + " -dvd-device " + shell_bare(s.dvd_device) + ":" + number(s.dvd_unit) + " ";
}

// `-mc 0 -noskip ` with today's forms, last on the line. Left to follow the sound, today's encoder skips frames beside
// an MP3 encode and adds empty ones beside a copied MPEG sound that it times wrongly; a job keeps each frame of the
// source once instead, with the sound as the source holds it. A chunk from the pipe says so in its own source piece.
std::string every_frame_piece(const CommandContext& context) {
    if (!rules_of(context.forms).every_frame_once || picture_from_pipe(context)) {
        return {};
    }
    return "-mc 0 -noskip ";
}

// `-o "out.avi" `, the temporary file of the first pass of three, or a muxed job's picture (a chunk's is its own
// file, which the join puts together)
std::string output_piece(const EncodeSettings& s, const PassFacts& pass, const CommandContext& context) {
    if (!pass.first_of_three && is_muxed(s) && !context.frames_from_pipe) {
        return "-o " + shell_quoted_path(picture_file_path(context)) + " ";
    }
    if (!pass.first_of_three) {
        return "-o " + shell_quoted_path(s.destfile) + " ";
    }
    const std::string temporary = temporary_file_path(context);
    return "-o " + (rules_of(context.forms).job_folder ? shell_quoted_path(temporary) : temporary) + " ";
}

// `-passlogfile "FOLDER/divx2pass.log" `: a multi-pass lavc job keeps its log in the job's folder, not wherever
// Kovrel was started.
std::string pass_log_piece(const EncodeSettings& s, const PassFacts& pass, const CommandContext& context) {
    const bool multi_pass =
        encodes_h26x(s) ? picture_autopass(s) != passes::disabled : s.autopass != passes::disabled && pass.lavc_video;
    if (!rules_of(context.forms).job_folder || !multi_pass) {
        return {};
    }
    return "-passlogfile " + shell_quoted_path(pass_log_path(context)) + " ";
}

// A choice's entry by the field table, as x264 and x265 name it too.
std::string entry(const EncodeSettings& s, std::string_view name) {
    return value_words(s, field(name));
}

// The text after "-x264encopts ": the preset, the tune and the profile when chosen, the rate, the pass of two,
// the keyframe interval; no B-frames in a muxed job's picture. The encoder hands x264's frames on in the order they
// are decoded, without the times they are shown at: in AVI, which keeps no such times, the decoder puts B-frames
// back in order, but ffmpeg cannot give them their times when it copies them into MP4 or MKV (they come out shown
// out of their places). Without B-frames every frame's time is its place, at some 4 % more bytes for the same CRF.
std::string x264_options(const EncodeSettings& s, int8_t passes_left) {
    std::string options = "preset=" + entry(s, "h26x_preset");
    // The first tune, "none", and the first profile, "auto", leave x264 its own.
    if (s.h264_tune != 0) {
        options += ":tune=" + entry(s, "h264_tune");
    }
    if (s.h264_profile != 0) {
        options += ":profile=" + entry(s, "h264_profile");
    }
    options += s.h26x_rate == h26x_rate::bitrate ? ":bitrate=" + number(s.h26x_bitrate) : ":crf=" + number(s.h26x_crf);
    if (passes_left == 2 || passes_left == 1) {
        options += ":pass=" + number(3 - passes_left);
    }
    options += ":keyint=" + number(s.h26x_keyint);
    return is_muxed(s) ? options + ":bframes=0" : options;
}

// libx265 takes these of libavcodec's settings over its own, and the encoder always sets them, to the values of
// its MPEG-4 (a quantiser of at most 31, one reference frame, ...): with them, a CRF above 28 made no smaller file
// and a CRF of 28 one of 46 % more bytes than x265 alone makes. -1 leaves x265 its own. The encoder's 0 B-frames are
// kept: x265's B-frames would lose their times as x264's do (x264_options).
constexpr std::string_view x265_own_defaults =
    "qmin=-1,qmax=-1,qdiff=-1,qblur=-1,qcomp=-1,i_qfactor=-1,b_qfactor=-1,refs=-1";

// The text after "-lavcopts " for x265, which the encoder reaches through libavcodec: the bitrate and keyframe
// interval as lavc options, the CRF and preset as libx265's own in "o=".
std::string x265_options(const EncodeSettings& s) {
    std::string options = "vcodec=libx265";
    if (s.h26x_rate == h26x_rate::bitrate) {
        options += ":vbitrate=" + number(s.h26x_bitrate);
    }
    options += ":keyint=" + number(s.h26x_keyint) + ":o=";
    if (s.h26x_rate == h26x_rate::crf) {
        options += "crf=" + number(s.h26x_crf) + ",";
    }
    return options + "preset=" + entry(s, "h26x_preset") + "," + std::string(x265_own_defaults);
}

// ` -ovc frameno `, ` -ovc lavc -lavcopts OPTIONS EFFECTS `, ` -ovc x264 -x264encopts OPTIONS EFFECTS `, or for
// H.265 ` -ovc lavc -ffourcc HEVC -lavcopts OPTIONS EFFECTS ` (the encoder's own tag, "libx", is read by nothing).
std::string video_piece(const EncodeSettings& s, int8_t passes_left, const PassFacts& pass, const FormsRules& rules) {
    const std::string effects_piece = s.effects_enabled ? effects(s, rules) : std::string();
    if (s.video_format == video_format::h264) {
        return " -ovc x264 -x264encopts " + x264_options(s, passes_left) + " " + effects_piece + " ";
    }
    if (s.video_format == video_format::h265) {
        return " -ovc lavc -ffourcc HEVC -lavcopts " + x265_options(s) + " " + effects_piece + " ";
    }
    if (s.video_codec == codec::frameno || (uses_lavc(s.video_codec) && pass.first_of_three)) {
        return " -ovc frameno ";
    }
    if (!pass.lavc_video) {
        return {};
    }
    return " -ovc lavc -lavcopts " + lavc_options(s, passes_left, rules) + " " + effects_piece + " ";
}

// ` -oac copy `, ` -oac pcm `, ` -oac mp3lame -lameopts OPTIONS`; today's encoder must be told to read a copied
// audio from frameno.avi: ` -audiofile "FOLDER/frameno.avi" -oac copy `
std::string audio_piece(const EncodeSettings& s, const PassFacts& pass, const CommandContext& context) {
    if (picture_from_pipe(context)) {
        return {};  // the pipe's source piece says -nosound
    }
    if (is_muxed(s)) {
        return " -nosound ";  // the mux step takes the sound from the source
    }
    const std::string copy = pass.copies_audio && rules_of(context.forms).audio_from_frameno
                                 ? " -audiofile " + shell_quoted_path(temporary_file_path(context)) + " -oac copy "
                                 : std::string(" -oac copy ");
    switch (s.audio_codec) {
        case audio::copy:
            return copy;
        case audio::pcm:
            return pass.copies_audio ? copy : " -oac pcm ";
        case audio::mp3lame:
            return pass.copies_audio ? copy : " -oac mp3lame -lameopts " + lame_options(s, rules_of(context.forms));
        default:
            return {};
    }
}

// The command line: its pieces in the order the encoder reads them, each with its own spaces. Beside each, what it
// writes for a one-pass mpeg4 job with mp3 audio.
std::string compose(const EncodeSettings& s, int8_t passes_left, const PassFacts& pass, const CommandContext& context) {
    const FormsRules& rules = rules_of(context.forms);
    // A picture from ffmpeg's pipe: `"ffmpeg" ... -f yuv4mpegpipe - | `
    std::string cmd = context.picture_decode.empty() ? std::string() : context.picture_decode + " | ";
    cmd += shell_double_quoted(s.mencoder_exe) + " ";  // `"mencoder" `
    cmd += source_piece(s, context);                   // `"in.mpg" `
    cmd += context.subtitle_options;                   // nothing without subtitles
    cmd += output_piece(s, pass, context);             // `-o "out.avi" `
    cmd += pass_log_piece(s, pass, context);           // nothing for one pass
    cmd += video_piece(s, passes_left, pass, rules);   // ` -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=800  `
    cmd += audio_piece(s, pass, context);              // ` -oac mp3lame -lameopts cbr:br=128:ratio=5:vol=0`
    cmd += " ";                                        // ` `
    cmd += every_frame_piece(context);                 // nothing with the classic forms
    return cmd;
}

}  // namespace

std::string local_source_path(const std::string& path) {
    const size_t colon = path.find(':');
    const bool scheme = colon != std::string::npos && colon > 0 &&
                        std::ranges::all_of(std::string_view(path).substr(0, colon), [](char c) {
                            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-';
                        });
    if (!scheme && path.find("://") == std::string::npos) {
        return path;
    }
    std::string local = path.starts_with('/') ? std::string() : std::string("./");
    for (const char c : path) {
        if (c != '/' || !local.ends_with('/')) {
            local += c;
        }
    }
    return local;
}

std::string temporary_file_path(const CommandContext& context) {
    if (!rules_of(context.forms).job_folder) {
        return std::string(temporary_file_name);
    }
    return context.job_folder + "/" + std::string(temporary_file_name);
}

std::string pass_log_path(const CommandContext& context) {
    return context.job_folder + "/divx2pass.log";
}

std::string picture_file_path(const CommandContext& context) {
    return context.job_folder + "/" + std::string(picture_file_name);
}

bool build_command_line(const EncodeSettings& settings, int8_t passes_left, CommandBuffer& command,
                        MessageSink& messages) {
    return build_command_line(settings, passes_left, CommandContext{}, command, messages);
}

std::optional<std::string> command_text(const EncodeSettings& settings, int8_t passes_left,
                                        const CommandContext& context, MessageSink& messages) {
    const PassFacts pass = pass_facts(settings, passes_left);
    if (const std::string_view failure = refusal(settings, pass); !failure.empty()) {
        messages.write(failure);
        return std::nullopt;
    }
    return compose(settings, passes_left, pass, context);
}

bool build_command_line(const EncodeSettings& settings, int8_t passes_left, const CommandContext& context,
                        CommandBuffer& command, MessageSink& messages) {
    const std::optional<std::string> text = command_text(settings, passes_left, context, messages);
    if (!text) {
        return false;
    }
    if (!command.set(*text)) {
        messages.write(command_too_long_message);
        return false;
    }
    return true;
}

}  // namespace kovrel::core
