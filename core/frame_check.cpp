/*
 * Builds the argument lists for two kinds of ffprobe run, reads the KEY=VALUE text that comes
 * back, and words what the numbers say about a job's output. An answer goes to the parser that
 * belongs to its argument list, as the two ask for different keys. The StreamCount or FileStreams
 * that results then goes to the comparing functions, which return an empty string or nothing when
 * there is nothing to tell. A zero count, rate or length stands for unknown in the notes and the
 * dropped-frames check and silences the comparison that needs it. No state is kept between calls.
 */
#include "core/frame_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/formats_job.h"
#include "core/number_text.h"
#include "core/source_frames.h"

namespace kovrel::core {
namespace {

// A count or a length as ffprobe writes it, whatever the locale (the window's may write a comma).
std::optional<double> number(std::string_view text) {
    double value = 0;
    // A negative value is refused like text that is no number, so callers can keep 0 or their
    // earlier value for it.
    if (!read_double(text, value) || value < 0) {
        return std::nullopt;
    }
    return value;
}

// Hands each "KEY=VALUE" line of ffprobe's answer to `entry`, in order, until `entry` returns false; other lines
// are passed over.
template <class Entry>
void for_each_entry(std::string_view answer, Entry&& entry) {
    for (size_t start = 0; start < answer.size();) {
        // When the last line has no newline, find gives npos and min turns it into the end of the
        // text; start then lands past the end and the loop stops.
        const size_t end = std::min(answer.find('\n', start), answer.size());
        const std::string_view line = answer.substr(start, end - start);
        start = end + 1;
        const size_t equals = line.find('=');
        // The split is at the first '=', so a value may hold more of them. Both parts are views
        // into the answer and live only as long as it does.
        if (equals != std::string_view::npos && !entry(line.substr(0, equals), line.substr(equals + 1))) {
            return;
        }
    }
}

std::string play_time(double seconds) {
    // Rounding comes before the split into units, so 59.6 seconds reads "1:00" and not "0:60";
    // 3725 seconds reads "1:02:05".
    const long whole = std::lround(seconds);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    }
    return text;
}

// A Matroska length tag: "00:00:04.040000000".
std::optional<double> clock_seconds(std::string_view text) {
    double seconds = 0;
    size_t start = 0;
    for (int unit = 0; unit < 3; ++unit) {
        // Hours and minutes must each end at a colon; the seconds take all the rest, with their
        // fraction.
        const size_t colon = unit < 2 ? text.find(':', start) : text.size();
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        const std::optional<double> value = number(text.substr(start, colon - start));
        if (!value) {
            return std::nullopt;
        }
        // Each step moves the sum up one unit: "01:02:03.5" goes 1, then 62, then 3723.5.
        seconds = seconds * 60 + *value;
        start = colon + 1;
    }
    return seconds;
}

std::string container_of_format(std::string_view format_name) {
    for (const int32_t container : {container::avi, container::mp4, container::mkv}) {
        // The whole of ffprobe's name must match, lists such as "mov,mp4,m4a,3gp,3g2,mj2"
        // included; a part of it is not enough.
        if (format_name == container_format_name(container)) {
            return std::string(container_words(container));
        }
    }
    return "a file of " + std::string(format_name.empty() ? "no kind ffprobe knows" : format_name);
}

std::string streams_words(std::string_view video, std::string_view sound, const std::string& container) {
    const std::string video_words = video.empty() ? "no video" : std::string(video) + " video";
    const std::string sound_words = sound.empty() ? "no sound" : std::string(sound) + " sound";
    return video_words + " and " + sound_words + " in " + container;
}

std::string two_places(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

// Two rates are the same when they differ by less than a frame in ten thousand.
bool same_rate(double a, double b) {
    // 29.97 and 30000/1001 differ by about 0.00003 and pass the limit of about 0.003; 23.976 and
    // 24 differ by 0.024 and do not. An unknown rate of 0 equals nothing, not even another 0.
    return a > 0 && b > 0 && std::fabs(a - b) < a / 10000;
}

}  // namespace

// With -count_packets ffprobe reads the stream through without decoding it, so the count does not
// rest on what the header claims. The noprint_wrappers form leaves out the section lines and
// prints one key a line.
std::vector<std::string> count_probe_arguments(const std::string& path) {
    return {"-v",
            "error",
            "-select_streams",
            "v:0",
            "-count_packets",
            "-show_entries",
            "stream=nb_read_packets,r_frame_rate:format=duration",
            "-of",
            "default=noprint_wrappers=1",
            ffmpeg_input(path)};
}

// Only the packet count is required. A rate or length that is missing or cannot be read stays 0.
std::optional<StreamCount> parse_stream_count(std::string_view answer) {
    StreamCount count;
    bool counted = false;
    bool absurd = false;
    for_each_entry(answer, [&](std::string_view key, std::string_view value) {
        if (key == "nb_read_packets") {
            const std::optional<double> frames = number(value);
            // A day of film at 1000 frames a second is far beyond any source.
            if (!frames || *frames != std::floor(*frames) || *frames > 1e8) {
                absurd = true;
                return false;
            }
            // The limit above also keeps this cast in range where long has 32 bits.
            count.frames = static_cast<long>(*frames);
            counted = true;
        } else if (key == "r_frame_rate") {
            if (const std::optional<FrameRate> rate = parse_frame_rate(value)) {
                count.frame_rate = rate->per_second();
            }
        } else if (key == "duration") {
            count.seconds = number(value).value_or(0);
        }
        return true;
    });
    // An absurd count spoils the answer even when an earlier line gave a good one.
    if (absurd || !counted) {
        return std::nullopt;
    }
    return count;
}

std::string frames_note(const StreamCount& source, const StreamCount& output) {
    if (source.frames <= 0 || output.frames <= 0) {
        return {};
    }
    if (same_rate(source.frame_rate, output.frame_rate)) {
        const long more = output.frames - source.frames;
        if (more <= 1) {
            return {};  // fewer is a failure of its own
        }
        return std::to_string(output.frames) + " frames from a source of " + std::to_string(source.frames) +
               ": the encoder repeated " + std::to_string(more) + " to keep the sound in step";
    }
    // Lengths may differ by one output frame: 0.04 s at 25 frames a second, and the same when the
    // rate is unknown.
    const double frame_s = output.frame_rate > 0 ? 1 / output.frame_rate : 0.04;
    if (source.seconds <= 0 || output.seconds <= 0 || std::fabs(output.seconds - source.seconds) <= frame_s) {
        return {};
    }
    return "plays " + play_time(output.seconds) + " from a source of " + play_time(source.seconds);
}

std::optional<std::string> dropped_frames_failure(const StreamCount& source, const StreamCount& output) {
    // With 500 source frames, 499 pass and 498 fail. At equal rates, frames_note speaks from 502
    // up, so 499 to 501 bring no word from either.
    if (source.frames <= 0 || output.frames <= 0 || !same_rate(source.frame_rate, output.frame_rate) ||
        output.frames >= source.frames - 1) {
        return std::nullopt;
    }
    return "the encoder wrote " + std::to_string(output.frames) + " of the source's " + std::to_string(source.frames) +
           " frames";
}

// parse_file_streams needs format_name here: that line closes the last stream and shows that the
// file was recognised.
std::vector<std::string> streams_probe_arguments(const std::string& path) {
    return {"-v",
            "error",
            "-show_entries",
            "format=format_name:stream=codec_type,codec_name,duration:stream_tags=DURATION",
            "-of",
            "default=noprint_wrappers=1",
            ffmpeg_input(path)};
}

// Codec, type and seconds gather one stream until a line shows that the next has begun. With
// codec_name=h264, codec_type=video, duration=4.0, codec_name=aac, the fourth line stores the
// video and starts the sound.
std::optional<FileStreams> parse_file_streams(std::string_view answer) {
    FileStreams found;
    bool named = false;
    // Each stream's lines: codec_name (when it has one), codec_type, duration, then its tags; the format's come
    // after them all.
    std::string codec;
    double seconds = 0;
    std::string_view type;
    bool video_seen = false;
    bool sound_seen = false;
    // Only the first video and the first sound are kept. Other streams are dropped, but the
    // gathered values are still cleared, so nothing leaks into the next stream.
    const auto close_stream = [&] {
        if (type == "video" && !video_seen) {
            video_seen = true;
            found.video_codec = codec;
            found.video_s = seconds;
        } else if (type == "audio" && !sound_seen) {
            sound_seen = true;
            found.sound_codec = codec;
            found.sound_s = seconds;
        }
        codec.clear();
        seconds = 0;
        type = {};
    };
    for_each_entry(answer, [&](std::string_view key, std::string_view value) {
        if (key == "codec_name") {
            if (!type.empty() || !codec.empty()) {
                close_stream();  // the stream before has ended
            }
            codec = std::string(value);
        } else if (key == "codec_type") {
            // An empty type means this line belongs to the codec_name just read, so nothing is
            // closed.
            if (!type.empty()) {
                close_stream();  // the stream before has ended, and this one has no codec name
            }
            type = value;
        } else if (key == "duration") {
            seconds = number(value).value_or(seconds);
        } else if (key == "TAG:DURATION") {
            // The tag follows the duration line and wins when it can be read; a bad tag leaves the
            // duration as it was.
            seconds = clock_seconds(value).value_or(seconds);
        } else if (key == "format_name") {
            // No further codec line comes after the last stream, so the format's line has to store
            // it.
            close_stream();
            found.format_name = std::string(value);
            named = true;
        }
        return true;
    });
    if (!named) {
        return std::nullopt;
    }
    return found;
}

std::optional<std::string> streams_failure(const WantedStreams& wanted, const FileStreams& found) {
    const bool container_right = found.format_name == container_format_name(wanted.container);
    // With no codec asked for, some video must still be there.
    const bool video_right =
        wanted.video_codec.empty() ? !found.video_codec.empty() : found.video_codec == wanted.video_codec;
    const bool sound_right = !wanted.sound_codec || found.sound_codec == *wanted.sound_codec;
    if (container_right && video_right && sound_right) {
        return std::nullopt;
    }
    const std::string wanted_video = wanted.video_codec.empty() ? found.video_codec : wanted.video_codec;
    // A sound that was not checked is worded as found, so the sentence shows no difference there.
    const std::string wanted_sound = wanted.sound_codec.value_or(found.sound_codec);
    return "the file holds " +
           streams_words(found.video_codec, found.sound_codec, container_of_format(found.format_name)) + ", not " +
           streams_words(wanted_video, wanted_sound, std::string(container_words(wanted.container)));
}

std::string sound_length_note(const FileStreams& found) {
    if (found.video_s <= 0 || found.sound_s <= 0 ||
        std::fabs(found.video_s - found.sound_s) <= sound_length_tolerance_s) {
        return {};
    }
    return "the sound plays " + two_places(found.sound_s) + " s, the picture " + two_places(found.video_s) + " s";
}

std::optional<std::string> split_frames_failure(long frames, const StreamCount& output) {
    // The count must match exactly, without the one-frame allowance of dropped_frames_failure.
    if (output.frames == frames) {
        return std::nullopt;
    }
    return "the joined file holds " + std::to_string(output.frames) + " frames, not the source's " +
           std::to_string(frames);
}

std::optional<std::string> range_frames_failure(long frames, const StreamCount& output) {
    // An output count of 0 is compared like any other here, not taken as unknown.
    if (output.frames == frames) {
        return std::nullopt;
    }
    return "the file holds " + std::to_string(output.frames) + " frames, not the range's " + std::to_string(frames);
}

}  // namespace kovrel::core
