#include "core/formats_job.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/field_access.h"
#include "core/shell_quote.h"
#include "core/source_frames.h"

namespace kovrel::core {
namespace {

std::string number(long value) {
    return std::to_string(value);
}

// Seconds as ffmpeg reads them, whatever the locale, to the millisecond.
std::string seconds_words(double seconds) {
    const long ms = std::lround(std::fabs(seconds) * 1000);
    return (seconds < 0 && ms > 0 ? "-" : "") + number(ms / 1000) + "." + number(1000 + ms % 1000).substr(1);
}

// The audio page's lame mode as ffmpeg's libmp3lame takes it, and its volume: the encoder's vol above 1 multiplies
// the sound by as much (0 and 1 leave it). Its ratio, a compression ratio in place of the bitrate, has no
// equivalent there and is not carried over.
std::string mp3_options(const EncodeSettings& s) {
    std::string options;
    switch (s.mp3_type) {
        case mp3::abr:
            options = " -b:a " + number(s.bitrate) + "k -abr 1";
            break;
        case mp3::vbr:
            options = " -q:a " + number(s.quality) + " -compression_level " + number(s.algo_quality);
            break;
        default:
            options = " -b:a " + number(s.bitrate) + "k";
            break;
    }
    return s.volume > 1 ? options + " -af volume=" + number(s.volume) : options;
}

// The layouts libopus takes; others (such as a DVD's 5.1 with side channels) are brought to the nearest of them.
constexpr std::string_view opus_layouts = "aformat=channel_layouts=mono|stereo|3.0|quad|5.0|5.1|6.1|7.1";

std::string sound_options(const EncodeSettings& s) {
    const std::string kbps = number(s.audio_kbps) + "k";
    switch (s.audio_format) {
        case audio_format::aac:
            return " -c:a aac -b:a " + kbps;
        case audio_format::opus:
            return " -c:a libopus -b:a " + kbps + " -af " + shell_single_quoted(opus_layouts);
        default:
            break;
    }
    switch (s.audio_codec) {
        case audio::pcm:
            return " -c:a pcm_s16le";
        case audio::mp3lame:
            return " -c:a libmp3lame" + mp3_options(s);
        default:
            return " -c:a copy";
    }
}

}  // namespace

bool formats_at_defaults(const EncodeSettings& settings) {
    return first_formats_change(settings) == nullptr;
}

const FieldInfo* first_formats_change(const EncodeSettings& settings) {
    for (const FieldInfo& f : formats_fields()) {
        if (!holds_default(settings, f)) {
            return &f;
        }
    }
    return nullptr;
}

std::string value_words(const EncodeSettings& settings, const FieldInfo& f) {
    switch (f.kind) {
        case FieldKind::text:
            return get_text(settings, f);
        case FieldKind::choice: {
            const auto index = static_cast<size_t>(get_number(settings, f));
            return index < f.entries.size() ? std::string(f.entries[index]) : number(get_number(settings, f));
        }
        default:
            return number(get_number(settings, f));
    }
}

bool encodes_h26x(const EncodeSettings& settings) {
    return settings.video_format == video_format::h264 || settings.video_format == video_format::h265;
}

// The formats fields that make a job muxed, in the page's order.
constexpr std::array<std::string_view, 7> mux_fields{"container", "audio_format", "audio_track",   "range_start",
                                                     "range_end", "deinterlace",  "subtitle_track"};

bool takes_picture_pipe(const EncodeSettings& settings) {
    return !settings.range_start.empty() || !settings.range_end.empty() || settings.deinterlace != deinterlace::off ||
           settings.subtitle_track > 0;
}

std::string mux_reason(const EncodeSettings& settings) {
    for (const std::string_view name : mux_fields) {
        const FieldInfo& f = field(name);
        if (!holds_default(settings, f)) {
            return std::string(name) + " " + value_words(settings, f);
        }
    }
    return {};
}

bool is_muxed(const EncodeSettings& settings) {
    return !mux_reason(settings).empty();
}

std::string mux_undo_words(const EncodeSettings& settings) {
    for (const std::string_view name : mux_fields) {
        const FieldInfo& f = field(name);
        if (f.kind == FieldKind::text && !holds_default(settings, f)) {
            return "--set range_start= --set range_end=";  // a range is cleared at both ends
        }
        if (!holds_default(settings, f)) {
            return built_in_set_words(settings, f);
        }
    }
    return {};
}

std::string built_in_set_words(const EncodeSettings& settings, const FieldInfo& f) {
    EncodeSettings built_in = settings;
    set_default(built_in, f);
    const std::string words = std::string(f.name) + "=" + value_words(built_in, f);
    return "--set " + (is_shell_literal(words) ? words : shell_double_quoted(words));
}

int32_t picture_autopass(const EncodeSettings& settings) {
    if (!encodes_h26x(settings)) {
        return settings.autopass;
    }
    return settings.h26x_passes == 1 ? passes::two : passes::disabled;
}

int32_t job_pass_count(const EncodeSettings& settings) {
    const int32_t autopass = picture_autopass(settings);
    const int32_t picture = autopass == passes::two ? 2 : autopass == passes::three ? 3 : 1;
    return picture + (is_muxed(settings) ? 1 : 0);
}

std::string_view written_video_codec(const EncodeSettings& settings) {
    switch (settings.video_format) {
        case video_format::h264:
            return "h264";
        case video_format::h265:
            return "hevc";
        default:
            break;
    }
    switch (settings.video_codec) {
        case codec::mpeg4:
            return "mpeg4";
        case codec::msmpeg4:
            return "msmpeg4v3";
        default:
            return {};
    }
}

std::string written_audio_codec(const EncodeSettings& settings, std::string_view source_codec) {
    switch (settings.audio_format) {
        case audio_format::aac:
            return "aac";
        case audio_format::opus:
            return "opus";
        default:
            break;
    }
    switch (settings.audio_codec) {
        case audio::pcm:
            return "pcm_s16le";
        case audio::mp3lame:
            return "mp3";
        default:
            return std::string(source_codec);
    }
}

std::string_view container_words(int32_t container) {
    switch (container) {
        case container::mp4:
            return "an MP4 file";
        case container::mkv:
            return "an MKV file";
        default:
            return "an AVI file";
    }
}

std::string_view container_format_name(int32_t container) {
    switch (container) {
        case container::mp4:
            return "mov,mp4,m4a,3gp,3g2,mj2";
        case container::mkv:
            return "matroska,webm";
        default:
            return "avi";
    }
}

bool container_holds_sound(int32_t container, std::string_view audio_codec) {
    // Measured with ffmpeg 5.1, less what it writes but players do not read (Vorbis in MP4 or AVI, FLAC in AVI).
    constexpr std::array<std::string_view, 7> mp4{"aac", "mp3", "mp2", "ac3", "eac3", "alac", "dts"};
    constexpr std::array<std::string_view, 11> mkv{"aac",    "mp3",  "mp2",  "ac3", "eac3",  "opus",
                                                   "vorbis", "flac", "alac", "dts", "truehd"};
    constexpr std::array<std::string_view, 5> avi{"mp3", "mp2", "ac3", "dts", "aac"};
    const auto in = [&](const auto& list) { return std::ranges::find(list, audio_codec) != list.end(); };
    const bool pcm = audio_codec.starts_with("pcm_s") || audio_codec == "pcm_u8";
    switch (container) {
        case container::mp4:
            return in(mp4);
        case container::mkv:
            return in(mkv) || pcm;
        default:
            return in(avi) || pcm;
    }
}

namespace {

// The source's input for the sound: a stretch of it when asked, moved against the picture as far as it is.
std::string sound_stretch(const MuxInputs& inputs) {
    std::string cmd;
    if (inputs.sound_from_s) {
        cmd += " -ss " + seconds_words(*inputs.sound_from_s);
    }
    if (inputs.sound_to_s) {
        cmd += " -to " + seconds_words(*inputs.sound_to_s);
    }
    if (std::lround(inputs.sound_offset_s * 1000) != 0) {
        cmd += " -itsoffset " + seconds_words(inputs.sound_offset_s);
    }
    return cmd + " -i " + shell_double_quoted(ffmpeg_input(inputs.source));
}

}  // namespace

std::string mux_command(const EncodeSettings& s, const MuxInputs& inputs) {
    std::string cmd = shell_double_quoted(inputs.ffmpeg) + " -nostdin -v error -y";
    // The AVI file keeps no times of its own: ffmpeg makes them from the order of decoding.
    cmd += " -fflags +genpts -i " + shell_double_quoted(ffmpeg_input(inputs.picture));
    cmd += inputs.sound_input.empty() ? sound_stretch(inputs) : " " + inputs.sound_input;
    cmd += " -map 0:v:0 -map " + shell_single_quoted("1:a:" + number(std::max(s.audio_track, 1) - 1) + "?");
    // The times made for B-frames start a frame or two late; the first frame is put back at the start, with the
    // sound.
    cmd += " -c:v copy -bsf:v setts=pts=PTS-STARTPTS:dts=DTS-STARTPTS";
    if (s.container == container::mp4 && s.video_format == video_format::h265) {
        cmd += " -tag:v hvc1";  // the tag Apple's players read H.265 by
    }
    cmd += sound_options(s);
    switch (s.container) {
        case container::mp4:
            cmd += " -movflags +faststart -f mp4";
            break;
        case container::mkv:
            cmd += " -f matroska";
            break;
        default:
            cmd += " -f avi";
            break;
    }
    return cmd + " " + shell_double_quoted(ffmpeg_input(inputs.output));
}

}  // namespace kovrel::core
