#include "core/frame_check.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/chunk_plan.h"

namespace kovrel::core {
namespace {

std::optional<double> number(std::string_view text) {
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(value) || value < 0) {
        return std::nullopt;
    }
    return value;
}

std::string play_time(double seconds) {
    const long whole = std::lround(seconds);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    }
    return text;
}

// Two rates are the same when they differ by less than a frame in ten thousand.
bool same_rate(double a, double b) {
    return a > 0 && b > 0 && std::fabs(a - b) < a / 10000;
}

}  // namespace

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

std::optional<StreamCount> parse_stream_count(std::string_view answer) {
    StreamCount count;
    bool counted = false;
    for (size_t start = 0; start < answer.size();) {
        const size_t end = std::min(answer.find('\n', start), answer.size());
        const std::string_view line = answer.substr(start, end - start);
        start = end + 1;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (key == "nb_read_packets") {
            const std::optional<double> frames = number(value);
            // A day of film at 1000 frames a second is far beyond any source.
            if (!frames || *frames != std::floor(*frames) || *frames > 1e8) {
                return std::nullopt;
            }
            count.frames = static_cast<long>(*frames);
            counted = true;
        } else if (key == "r_frame_rate") {
            if (const std::optional<FrameRate> rate = parse_frame_rate(value)) {
                count.frame_rate = rate->per_second();
            }
        } else if (key == "duration") {
            count.seconds = number(value).value_or(0);
        }
    }
    if (!counted) {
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
    const double frame_s = output.frame_rate > 0 ? 1 / output.frame_rate : 0.04;
    if (source.seconds <= 0 || output.seconds <= 0 || std::fabs(output.seconds - source.seconds) <= frame_s) {
        return {};
    }
    return "plays " + play_time(output.seconds) + " from a source of " + play_time(source.seconds);
}

std::optional<std::string> dropped_frames_failure(const StreamCount& source, const StreamCount& output) {
    if (source.frames <= 0 || output.frames <= 0 || !same_rate(source.frame_rate, output.frame_rate) ||
        output.frames >= source.frames - 1) {
        return std::nullopt;
    }
    return "the encoder wrote " + std::to_string(output.frames) + " of the source's " + std::to_string(source.frames) +
           " frames";
}

std::optional<std::string> split_frames_failure(long frames, const StreamCount& output) {
    if (output.frames == frames) {
        return std::nullopt;
    }
    return "the joined file holds " + std::to_string(output.frames) + " frames, not the source's " +
           std::to_string(frames);
}

}  // namespace kovrel::core
