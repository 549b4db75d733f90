#include "command_line.h"

#include <algorithm>
#include <string>
#include <vector>

#include "field_table.h"
#include "shell_quote.h"

namespace kovrel::core {
namespace {

std::string number(long value) {
    return std::to_string(value);
}

// A path written in double quotes, as the encoder's first words always are.
std::string double_quoted(std::string_view text) {
    return "\"" + shell_double_quoted_body(text) + "\"";
}

// A path that begins with "-" would reach the encoder as an option; "./" keeps it a file name.
std::string file_name(std::string_view path) {
    return path.starts_with('-') ? "./" + std::string(path) : std::string(path);
}

std::string quoted_path(std::string_view path) {
    return double_quoted(file_name(path));
}

bool is_lavc_codec(int32_t video_codec) {
    return video_codec == codec::mpeg4 || video_codec == codec::msmpeg4;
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

void append_lavc_options(std::string& cmd, const EncodeSettings& s, int8_t passes_left, const FormsRules& rules) {
    std::vector<std::string> avoptions;
    for (const FieldInfo& f : fields()) {
        if (f.lavc == LavcForm::none) {
            continue;
        }
        const LavcCurrentForm* form = rules.lavc_avoptions ? current_lavc_form(f.name) : nullptr;
        if (form == nullptr || form->change == CurrentLavc::same) {
            append_lavc_option(cmd, s, f, passes_left);
        } else if (form->change == CurrentLavc::avoption) {
            append_avoption(avoptions, s, f, *form);
        }
    }
    for (size_t i = 0; i < avoptions.size(); ++i) {
        cmd += (i == 0 ? ":o=" : ",") + avoptions[i];
    }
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

void append_effects(std::string& cmd, const EncodeSettings& s, const FormsRules& rules) {
    std::string filters;
    const int32_t crop_width = text_to_number(s.crop_width);
    const int32_t crop_height = text_to_number(s.crop_height);
    if (crop_width > 0 && crop_height > 0) {
        filters = "crop=" + number(crop_width) + ":" + number(crop_height) + ":" + number(text_to_number(s.crop_x)) +
                  ":" + number(text_to_number(s.crop_y));
    }
    const int32_t scale_x = text_to_number(s.scale_x);
    const int32_t scale_y = text_to_number(s.scale_y);
    if (scale_x > 0 && scale_y > 0) {
        add_filter(filters, "scale=" + number(scale_x) + ":" + number(scale_y));
        cmd += " -sws " + number(sws_number(s.sws)) + " ";
    }
    if (s.mirror == 1) {
        add_filter(filters, "mirror");
    }
    if (s.flip == 1) {
        // Today's flip, first in the list, turns over the decoder's picture with its padding rows: the picture
        // comes out shifted, garbage at the top. A scale to the same size hands it an exact copy.
        add_filter(filters, rules.flip_after_a_copy && filters.empty() ? "scale,flip" : "flip");
    }
    if (s.rotate != 0) {
        add_filter(filters, rotate_filter(s.rotate));
    }
    if (!filters.empty()) {
        cmd += std::string(rules.filter_option) + filters;
    }
}

void append_lame_options(std::string& cmd, const EncodeSettings& s, const FormsRules& rules) {
    switch (s.mp3_type) {
        case mp3::cbr:
            cmd += "cbr";
            break;
        case mp3::abr:
            cmd += "abr";
            break;
        case mp3::vbr:
            cmd += "vbr=" + number(s.vbr_method);
            break;
        default:
            break;
    }
    if (s.mp3_type == mp3::cbr || s.mp3_type == mp3::abr) {
        cmd += ":br=" + number(s.bitrate);
    }
    if (s.mp3_type == mp3::vbr) {
        cmd += ":q=" + number(s.quality);
        cmd += ":aq=" + number(s.algo_quality);
    }
    // Today's LAME takes ratio as a compression ratio that overrides the bitrate asked for; only VBR's "cbr"
    // method has no other bitrate to keep.
    if (!rules.lame_ratio_only_for_vbr_cbr || (s.mp3_type == mp3::vbr && s.vbr_method == 0)) {
        cmd += ":ratio=" + number(s.ratio);
    }
    cmd += ":vol=" + number(s.volume);
}

void append_audio(std::string& cmd, const EncodeSettings& s, int8_t passes_left, const CommandContext& context) {
    // Passes 2 and 3 of a three-pass lavc job copy the audio that pass 1 already encoded; today's encoder must be
    // told to read it from frameno.avi.
    const bool copy_rule =
        is_lavc_codec(s.video_codec) && s.autopass == passes::three && (passes_left == 1 || passes_left == 2);
    const FormsRules& rules = rules_of(context.forms);
    const std::string copy = copy_rule && rules.audio_from_frameno
                                 ? " -audiofile " + quoted_path(temporary_file_path(context)) + " -oac copy "
                                 : std::string(" -oac copy ");
    switch (s.audio_codec) {
        case audio::copy:
            cmd += copy;
            break;
        case audio::pcm:
            cmd += copy_rule ? copy : " -oac pcm ";
            break;
        case audio::mp3lame:
            if (copy_rule) {
                cmd += copy;
            } else {
                cmd += " -oac mp3lame -lameopts ";
                append_lame_options(cmd, s, rules);
            }
            break;
        default:
            break;
    }
}

// Builds the text; returns the failure line, or an empty view on success.
std::string_view compose(const EncodeSettings& s, int8_t passes_left, const CommandContext& context, std::string& cmd) {
    const FormsRules& rules = rules_of(context.forms);
    if (s.mencoder_exe.empty()) {
        return "you forget to fill mencoder exe string\n";
    }
    cmd = double_quoted(s.mencoder_exe) + " ";

    if (s.source_type == source::video_file) {
        if (s.srcfile.empty()) {
            return "you forget to fill the input string\n";
        }
        cmd += quoted_path(s.srcfile) + " ";
    } else if (s.source_type == source::dvd) {
        if (s.dvd_device.empty()) {
            return "you forget to fill the dvd device string\n";
        }
        const std::string title = number(long{s.dvd_title} + 1);
        if (rules.dvd_url) {
            // Today's device is a path (a drive, an image, a folder holding VIDEO_TS) and has no unit.
            cmd += "dvd://" + title + " -dvd-device " + shell_bare(s.dvd_device) + " ";
        } else {
            cmd += "-dvd " + title + " -dvd-device " + shell_bare(s.dvd_device) + ":" + number(s.dvd_unit) + " ";
        }
    } else {
        return "this input is not supported by the gui for now\n";
    }

    const bool first_of_three = passes_left == 3;
    if (first_of_three) {
        cmd +=
            "-o " + (rules.job_folder ? quoted_path(temporary_file_path(context)) : temporary_file_path(context)) + " ";
    } else {
        if (s.destfile.empty()) {
            return "you forget to fill the output string\n";
        }
        cmd += "-o " + quoted_path(s.destfile) + " ";
    }
    // A multi-pass lavc job keeps its log in the job's folder, not wherever Kovrel was started.
    if (rules.job_folder && s.autopass != passes::disabled && is_lavc_codec(s.video_codec) && !first_of_three) {
        cmd += "-passlogfile " + quoted_path(pass_log_path(context)) + " ";
    }

    bool lavc = false;
    if (s.video_codec == codec::frameno || (is_lavc_codec(s.video_codec) && first_of_three)) {
        cmd += " -ovc frameno ";
    } else if (s.video_codec == codec::mpeg4) {
        cmd += " -ovc lavc -lavcopts vcodec=mpeg4";
        lavc = true;
    } else if (s.video_codec == codec::msmpeg4) {
        cmd += " -ovc lavc -lavcopts vcodec=msmpeg4";
        lavc = true;
    }

    if (lavc) {
        append_lavc_options(cmd, s, passes_left, rules);
        cmd += " ";
        if (s.effects_enabled) {
            append_effects(cmd, s, rules);
        }
        cmd += " ";
    }

    append_audio(cmd, s, passes_left, context);
    cmd += " ";
    return {};
}

}  // namespace

std::string temporary_file_path(const CommandContext& context) {
    if (!rules_of(context.forms).job_folder) {
        return std::string(temporary_file_name);
    }
    return context.job_folder + "/" + std::string(temporary_file_name);
}

std::string pass_log_path(const CommandContext& context) {
    return context.job_folder + "/divx2pass.log";
}

bool build_command_line(const EncodeSettings& settings, int8_t passes_left, CommandBuffer& command,
                        MessageSink& messages) {
    return build_command_line(settings, passes_left, CommandContext{}, command, messages);
}

bool build_command_line(const EncodeSettings& settings, int8_t passes_left, const CommandContext& context,
                        CommandBuffer& command, MessageSink& messages) {
    std::string cmd;
    std::string_view failure = compose(settings, passes_left, context, cmd);
    if (failure.empty() && cmd.size() >= CommandBuffer::size) {
        failure = command_too_long_message;
    }
    if (!failure.empty()) {
        messages.write(failure);
        return false;
    }
    std::copy(cmd.begin(), cmd.end(), command.bytes.begin());
    command.bytes.at(cmd.size()) = '\0';
    return true;
}

}  // namespace kovrel::core
