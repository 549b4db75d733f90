#include "command_line.h"

#include <algorithm>
#include <string>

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

bool is_lavc_codec(int32_t video_codec) {
    return video_codec == codec::mpeg4 || video_codec == codec::msmpeg4;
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

void append_effects(std::string& cmd, const EncodeSettings& s) {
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
        cmd += " -sws " + number(s.sws) + " ";
    }
    if (s.mirror == 1) {
        add_filter(filters, "mirror");
    }
    if (s.flip == 1) {
        add_filter(filters, "flip");
    }
    if (s.rotate != 0) {
        add_filter(filters, "rotate=" + number(s.rotate));
    }
    if (!filters.empty()) {
        cmd += "-vop " + filters;
    }
}

void append_lame_options(std::string& cmd, const EncodeSettings& s) {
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
    cmd += ":ratio=" + number(s.ratio);
    cmd += ":vol=" + number(s.volume);
}

void append_audio(std::string& cmd, const EncodeSettings& s, int8_t passes_left) {
    // Passes 2 and 3 of a three-pass lavc job copy the audio that pass 1 already encoded.
    const bool copy_rule =
        is_lavc_codec(s.video_codec) && s.autopass == passes::three && (passes_left == 1 || passes_left == 2);
    switch (s.audio_codec) {
        case audio::copy:
            cmd += " -oac copy ";
            break;
        case audio::pcm:
            cmd += copy_rule ? " -oac copy " : " -oac pcm ";
            break;
        case audio::mp3lame:
            if (copy_rule) {
                cmd += " -oac copy ";
            } else {
                cmd += " -oac mp3lame -lameopts ";
                append_lame_options(cmd, s);
            }
            break;
        default:
            break;
    }
}

// Builds the text; returns the failure line, or an empty view on success.
std::string_view compose(const EncodeSettings& s, int8_t passes_left, std::string& cmd) {
    if (s.mencoder_exe.empty()) {
        return "you forget to fill mencoder exe string\n";
    }
    cmd = double_quoted(s.mencoder_exe) + " ";

    if (s.source_type == source::video_file) {
        if (s.srcfile.empty()) {
            return "you forget to fill the input string\n";
        }
        cmd += double_quoted(s.srcfile) + " ";
    } else if (s.source_type == source::dvd) {
        if (s.dvd_device.empty()) {
            return "you forget to fill the dvd device string\n";
        }
        cmd += "-dvd " + number(long{s.dvd_title} + 1) + " -dvd-device " + shell_bare(s.dvd_device) + ":" +
               number(s.dvd_unit) + " ";
    } else {
        return "this input is not supported by the gui for now\n";
    }

    const bool first_of_three = passes_left == 3;
    if (first_of_three) {
        cmd += "-o frameno.avi ";
    } else {
        if (s.destfile.empty()) {
            return "you forget to fill the output string\n";
        }
        cmd += "-o " + double_quoted(s.destfile) + " ";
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
        for (const FieldInfo& f : fields()) {
            if (f.lavc != LavcForm::none) {
                append_lavc_option(cmd, s, f, passes_left);
            }
        }
        cmd += " ";
        if (s.effects_enabled) {
            append_effects(cmd, s);
        }
        cmd += " ";
    }

    append_audio(cmd, s, passes_left);
    cmd += " ";
    return {};
}

}  // namespace

bool build_command_line(const EncodeSettings& settings, int8_t passes_left, CommandBuffer& command,
                        MessageSink& messages) {
    std::string cmd;
    std::string_view failure = compose(settings, passes_left, cmd);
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
