#include "core/source_range.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/number_text.h"
#include "core/shell_quote.h"

namespace kovrel::core {

namespace {

// The most seconds a time may hold: longer than any film, well inside a double's exact integers.
constexpr double most_seconds = 100.0 * 3600;

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A whole number of digits only, at most 9 of them.
std::optional<long> whole_number(std::string_view text) {
    long value = 0;
    if (!all_digits(text) || text.size() > 9) {
        return std::nullopt;
    }
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Seconds: digits, then a point and digits.
std::optional<double> seconds_part(std::string_view text) {
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (!whole_number(whole) || (point != std::string_view::npos && !all_digits(fraction))) {
        return std::nullopt;
    }
    double value = 0;
    if (!read_double(text, value)) {
        return std::nullopt;
    }
    return value;
}

std::string not_a_time(std::string_view text, std::string_view field) {
    return std::string(field) + ": \"" + std::string(text) +
           "\" is not a time: write seconds (90.5) or h:mm:ss (1:02:03.5)";
}

std::string milliseconds_text(double seconds) {
    char text[32] = {};
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

double source_seconds(const SourceFrames& source) {
    return static_cast<double>(source.frames) * frame_seconds(source);
}

// The first frame whose time, from the source's first frame, is at or after `seconds`. A time written to the
// millisecond on a frame's place (10.000 at 25 fps) lands on that frame, not on the next for a rounding error.
long first_frame_at(double seconds, const SourceFrames& source) {
    constexpr double rounding = 1e-6;
    return static_cast<long>(std::ceil(seconds / frame_seconds(source) - rounding));
}

// A value inside a filter's options, then inside the filter graph: each level takes a backslash before the
// characters it reads itself.
std::string escaped(std::string_view text, std::string_view special) {
    std::string out;
    for (const char c : text) {
        if (special.find(c) != std::string_view::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}
std::string filter_graph_value(std::string_view value) {
    return escaped(escaped(value, "\\':"), "\\'[],;");
}

void add_filter(std::string& chain, std::string_view filter) {
    if (filter.empty()) {
        return;
    }
    if (!chain.empty()) {
        chain += ",";
    }
    chain += filter;
}

// The trim filter of a cut; nothing when it keeps every frame.
std::string trim_filter(const std::optional<DecodeCut>& cut) {
    if (!cut || (!cut->start_s && !cut->end_s)) {
        return {};
    }
    std::string trim;
    if (cut->start_s) {
        trim = "start=" + seconds_text(*cut->start_s);
    }
    if (cut->end_s) {
        trim += (trim.empty() ? "end=" : ":end=") + seconds_text(*cut->end_s);
    }
    return "trim=" + trim;
}

}  // namespace

std::variant<double, std::string> parse_time(std::string_view text, std::string_view field) {
    std::vector<std::string_view> parts;
    for (size_t at = 0;;) {
        const size_t colon = text.find(':', at);
        parts.push_back(text.substr(at, colon == std::string_view::npos ? colon : colon - at));
        if (colon == std::string_view::npos) {
            break;
        }
        at = colon + 1;
    }
    if (parts.size() > 3) {
        return not_a_time(text, field);
    }
    // After a larger unit, minutes and seconds have two digits each and stay under 60: "1:5" is refused, not
    // guessed at.
    const auto two_digits_under_60 = [](std::string_view whole) {
        const std::optional<long> number = whole_number(whole);
        return whole.size() == 2 && number && *number < 60;
    };
    const std::string_view last = parts.back();
    const std::optional<double> seconds = seconds_part(last);
    if (!seconds || (parts.size() > 1 && !two_digits_under_60(last.substr(0, last.find('.'))))) {
        return not_a_time(text, field);
    }
    double total = *seconds;
    for (size_t at = 0; at + 1 < parts.size(); ++at) {
        const std::optional<long> number = whole_number(parts[at]);
        if (!number || (at > 0 && !two_digits_under_60(parts[at]))) {
            return not_a_time(text, field);
        }
        total += static_cast<double>(*number) * (parts.size() - at == 3 ? 3600.0 : 60.0);
    }
    if (total > most_seconds) {
        return std::string(field) + ": " + time_text(total) + " is longer than any source: write a time up to " +
               time_text(most_seconds);
    }
    return total;
}

std::string time_text(double seconds) {
    const long long ms = std::llround(std::max(seconds, 0.0) * 1000);
    const long long hours = ms / 3'600'000;
    const long long minutes = ms / 60'000 % 60;
    char text[48] = {};
    if (hours > 0) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", hours, minutes, ms / 1000 % 60, ms % 1000);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", minutes, ms / 1000 % 60, ms % 1000);
    }
    return text;
}

bool has_range(const EncodeSettings& settings) {
    return !settings.range_start.empty() || !settings.range_end.empty();
}

std::variant<FrameRange, std::string> frame_range(std::string_view range_start, std::string_view range_end,
                                                  const SourceFrames& source) {
    if (source.frames <= 0 || source.rate_num <= 0 || source.rate_den <= 0) {
        return std::string("range_start: the source's frames cannot be counted: clear range_start and range_end");
    }
    double start_s = 0;
    if (!range_start.empty()) {
        const auto parsed = parse_time(range_start, "range_start");
        if (const auto* why = std::get_if<std::string>(&parsed)) {
            return *why;
        }
        start_s = std::get<double>(parsed);
    }
    const double source_s = source_seconds(source);
    if (start_s >= source_s) {
        return "range_start: the range starts at " + time_text(start_s) + " but the source ends at " +
               time_text(source_s) + ": set a start before its end";
    }
    double end_s = source_s;
    if (!range_end.empty()) {
        const bool length = range_end.starts_with('+');
        const auto parsed = parse_time(length ? range_end.substr(1) : range_end, "range_end");
        if (const auto* why = std::get_if<std::string>(&parsed)) {
            // The refusal quotes what the user wrote, "+" and all.
            return length && why->find("is not a time") != std::string::npos ? not_a_time(range_end, "range_end")
                                                                             : *why;
        }
        end_s = std::get<double>(parsed) + (length ? start_s : 0.0);
        if (end_s <= start_s) {
            return "range_end: the range ends at " + time_text(end_s) + ", not after its start at " +
                   time_text(start_s) + ": set a later end, or a length after the start (+30)";
        }
    }
    const long first = first_frame_at(start_s, source);
    const long after = std::min(first_frame_at(end_s, source), source.frames);
    if (after <= first) {
        return "range_end: the range from " + time_text(start_s) + " to " + time_text(end_s) +
               " holds no frame of the source (one every " + milliseconds_text(frame_seconds(source)) +
               " s): make it longer";
    }
    return FrameRange{first, after - first};
}

std::string range_text(const FrameRange& range, const SourceFrames& source) {
    const double frame_s = frame_seconds(source);
    return time_text(static_cast<double>(range.first) * frame_s) + " to " +
           time_text(static_cast<double>(range.first + range.frames) * frame_s) + ", frames " +
           std::to_string(range.first) + " to " + std::to_string(range.first + range.frames - 1);
}

std::vector<std::string> picture_probe_arguments() {
    return {"-v",
            "error",
            "-select_streams",
            "v:0",
            "-read_intervals",
            "%+#5",
            "-show_entries",
            "stream=field_order:frame=best_effort_timestamp_time",
            "-of",
            "default=noprint_wrappers=1"};
}

PictureFacts parse_picture_facts(std::string_view answer, const SourceFrames& source) {
    PictureFacts facts;
    constexpr std::string_view order_key = "field_order=";
    constexpr std::string_view time_key = "best_effort_timestamp_time=";
    long frame = 0;  // the frames listed so far: the first ones may come without a time
    bool timed = false;
    while (!answer.empty()) {
        const size_t end = answer.find('\n');
        std::string_view line = answer.substr(0, end);
        answer = end == std::string_view::npos ? std::string_view() : answer.substr(end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.starts_with(order_key)) {
            facts.field_order = std::string(line.substr(order_key.size()));
            continue;
        }
        if (!line.starts_with(time_key)) {
            continue;
        }
        double time_s = 0;
        if (!timed && read_double(line.substr(time_key.size()), time_s) && source.rate_num > 0 && source.rate_den > 0) {
            timed = true;
            // A decoder holds a frame or two back at most; more is no delay but a source that does not start
            // where its packets say, which the range's own checks judge.
            const long delay = std::lround((time_s - source.start_s) / frame_seconds(source)) - frame;
            facts.decoder_delay_frames = std::clamp(delay, 0L, 2L);
        }
        ++frame;
    }
    return facts;
}

bool is_interlaced(std::string_view field_order) {
    return field_order == "tt" || field_order == "bb" || field_order == "tb" || field_order == "bt";
}

bool deinterlaces(const EncodeSettings& settings, std::string_view field_order) {
    return settings.deinterlace == deinterlace::on ||
           (settings.deinterlace == deinterlace::when_interlaced && is_interlaced(field_order));
}

std::string deinterlaced_chain(std::string_view chain) {
    std::string with(encoder_deinterlace_filter);
    add_filter(with, chain);
    return with;
}

std::vector<std::string> subtitle_probe_arguments() {
    return {"-v", "error", "-select_streams", "s", "-show_entries", "stream=codec_name", "-of", "csv=p=0"};
}

std::vector<std::string> parse_subtitle_codecs(std::string_view answer) {
    std::vector<std::string> codecs;
    while (!answer.empty()) {
        const size_t end = answer.find('\n');
        std::string_view line = answer.substr(0, end);
        answer = end == std::string_view::npos ? std::string_view() : answer.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ',')) {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            codecs.emplace_back(line);
        }
    }
    return codecs;
}

bool is_text_subtitle(std::string_view codec) {
    return codec == "subrip" || codec == "srt" || codec == "ass" || codec == "ssa" || codec == "mov_text" ||
           codec == "webvtt" || codec == "text" || codec == "microdvd" || codec == "subviewer";
}

std::optional<std::string> subtitle_refusal(const EncodeSettings& settings,
                                            const std::vector<std::string>& track_codecs) {
    if (!settings.subtitle_file.empty() && settings.subtitle_track > 0) {
        return std::string("subtitle_file: both a subtitle file and subtitle track " +
                           std::to_string(settings.subtitle_track) +
                           " are set, and one picture takes one: clear subtitle_file or set subtitle_track to 0");
    }
    if (!settings.subtitle_file.empty()) {
        std::string extension =
            settings.subtitle_file.substr(std::min(settings.subtitle_file.rfind('.'), settings.subtitle_file.size()));
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        if (extension != ".srt" && extension != ".ass" && extension != ".ssa") {
            return "subtitle_file: \"" + settings.subtitle_file +
                   "\" is not a subtitle file Kovrel burns: pick a .srt, .ssa or .ass file";
        }
    }
    if (settings.subtitle_track > 0 && static_cast<size_t>(settings.subtitle_track) > track_codecs.size()) {
        const std::string has = track_codecs.empty()       ? std::string("no subtitle track")
                                : track_codecs.size() == 1 ? std::string("1 subtitle track")
                                                           : std::to_string(track_codecs.size()) + " subtitle tracks";
        const std::string what = track_codecs.empty() ? std::string("set it to 0")
                                 : track_codecs.size() == 1
                                     ? std::string("set it to 1, or 0 for none")
                                     : "set it to 1 to " + std::to_string(track_codecs.size()) + ", or 0 for none";
        return "subtitle_track: the source has " + has + ", not a track " + std::to_string(settings.subtitle_track) +
               ": " + what;
    }
    return std::nullopt;
}

SubtitleBurn subtitle_burn(const EncodeSettings& settings, const std::vector<std::string>& track_codecs) {
    SubtitleBurn burn;
    if (!settings.subtitle_file.empty()) {
        burn.kind = SubtitleBurn::Kind::file;
        burn.file = settings.subtitle_file;
    } else if (settings.subtitle_track > 0 && static_cast<size_t>(settings.subtitle_track) <= track_codecs.size()) {
        burn.track = settings.subtitle_track;
        burn.kind = is_text_subtitle(track_codecs[static_cast<size_t>(settings.subtitle_track - 1)])
                        ? SubtitleBurn::Kind::text_track
                        : SubtitleBurn::Kind::image_track;
    }
    return burn;
}

std::string encoder_subtitle_options(const SubtitleBurn& burn, std::optional<double> pipe_start_s) {
    switch (burn.kind) {
        case SubtitleBurn::Kind::file: {
            std::string options = "-sub " + shell_quoted_path(burn.file) + " -ass ";
            // The pipe's first frame is at time 0 for the encoder: the file's times move back by the range's start.
            if (pipe_start_s && *pipe_start_s > 0) {
                options += "-subdelay -" + seconds_text(*pipe_start_s) + " ";
            }
            return options;
        }
        case SubtitleBurn::Kind::text_track:
        case SubtitleBurn::Kind::image_track:
            if (pipe_start_s) {
                return {};
            }
            // The encoder numbers the subtitle streams from 0 in the order ffprobe lists them. libass draws text
            // on the frames its times say; it does not draw pictures, which the encoder's own drawing does.
            return "-sid " + std::to_string(burn.track - 1) +
                   (burn.kind == SubtitleBurn::Kind::text_track ? " -ass " : " ");
        case SubtitleBurn::Kind::none:
            break;
    }
    return {};
}

DecodeCut stretch_cut(const SourceFrames& source, const FrameRange& stretch, long decoder_delay_frames) {
    const double frame_s = frame_seconds(source);
    const auto decoded_s = [&](long frame) {
        return source.start_s + static_cast<double>(frame + decoder_delay_frames) * frame_s - frame_s / 2;
    };
    DecodeCut cut;
    // Asked to seek early enough, ffmpeg lands on a keyframe before the first frame wherever it lands, and
    // everything up to that frame is decoded and trimmed away.
    const double early_s = source.longest_gop_s + seek_margin_s;
    cut.seek_s = std::max(0.0, static_cast<double>(stretch.first) * frame_s - early_s);
    const long after = stretch.first + stretch.frames;
    if (stretch.first > 0) {
        cut.start_s = decoded_s(stretch.first);
    }
    if (after < source.frames) {
        cut.end_s = decoded_s(after);
    }
    return cut;
}

std::string picture_decode_command(const PictureDecode& decode) {
    const std::string input = shell_double_quoted(ffmpeg_input(decode.source));
    // Every time as the source has it: the trim and the subtitles read the frames' own times.
    std::string cmd = shell_double_quoted(decode.ffmpeg) + " -nostdin -v error";
    if (decode.threads > 0) {
        cmd += " -threads " + std::to_string(decode.threads);
    }
    cmd += " -copyts";
    std::optional<DecodeCut> cut = decode.cut;
    if (!cut && decode.range) {
        cut = stretch_cut(decode.frames, *decode.range, decode.picture.decoder_delay_frames);
    }
    if (cut && cut->seek_s > 0) {
        cmd += " -ss " + seconds_text(cut->seek_s);
    }
    cmd += " -i " + input;
    const std::string deinterlace = decode.deinterlace ? "yadif=0" : "";
    const std::string trim = trim_filter(cut);
    std::string chain;  // after the source's picture, or after a subtitle picture laid over it
    std::string graph;
    if (decode.subtitles.kind == SubtitleBurn::Kind::image_track) {
        // The subtitle picture is laid over the source's own: any filter between them delays it by a frame. The
        // deinterlacer comes after it, and the trim last.
        cmd += " -i " + input;
        add_filter(chain, "overlay=eof_action=pass");
        add_filter(chain, deinterlace);
        add_filter(chain, trim);
        graph = "[1:s:" + std::to_string(decode.subtitles.track - 1) + "][0:v:0]scale2ref[s][b];[b][s]" + chain + "[v]";
    } else {
        // The deinterlacer sees the frames before the range's first, the subtitles only the range's.
        add_filter(chain, deinterlace);
        add_filter(chain, trim);
        if (decode.subtitles.kind == SubtitleBurn::Kind::text_track) {
            add_filter(chain, "subtitles=filename=" + filter_graph_value(ffmpeg_input(decode.source)) +
                                  ":si=" + std::to_string(decode.subtitles.track - 1));
        }
        if (!chain.empty()) {
            graph = "[0:v:0]" + chain + "[v]";
        }
    }
    cmd += graph.empty() ? " -map 0:v:0" : " -filter_complex " + shell_single_quoted(graph) + " -map '[v]'";
    // Every frame as it comes, in the picture format the encoder's raw input takes.
    return cmd + " -fps_mode passthrough -pix_fmt yuv420p -f yuv4mpegpipe -";
}

std::string range_sound_input(const std::string& source, const SourceFrames& frames, const FrameRange& range) {
    const double frame_s = frame_seconds(frames);
    return "-seek_timestamp 1 -ss " + seconds_text(frames.start_s + static_cast<double>(range.first) * frame_s) +
           " -t " + seconds_text(static_cast<double>(range.frames) * frame_s) + " -i " +
           shell_double_quoted(ffmpeg_input(source));
}

}  // namespace kovrel::core
