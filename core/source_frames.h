// What ffprobe tells of a source's frames: how many, at what rate, from when, and whether they sit evenly on their
// places in time, which a job cut by the frames' times (a split job's chunks, a range) needs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kovrel::core {

// A frame rate as ffprobe writes it: "25/1", "30000/1001".
struct FrameRate {
    long num = 0;
    long den = 1;
    double per_second() const;
};
// The rate in `text`; nothing for "0/0", or anything else that is not a rate of whole numbers above 0.
std::optional<FrameRate> parse_frame_rate(std::string_view text);

// What ffprobe tells of a source's picture, as far as splitting it needs.
struct SourceFrames {
    long frames = 0;  // the video stream's packets: one a frame, each on its place in time (see frame_spacing)
    long rate_num = 0;
    long rate_den = 1;
    double start_s = 0;        // the video stream's start time: frame N shows at start_s + N frames
    double longest_gop_s = 0;  // the longest stretch from a keyframe to the next, or to the end
    bool has_audio = false;
};

// How long one frame of the source shows.
double frame_seconds(const SourceFrames& source);

// The ffprobe arguments whose answer parse_source_frames reads (ffmpeg_input of the source follows them).
std::vector<std::string> source_probe_arguments();
// The source as ffmpeg and ffprobe are to open it: always as a local file, whatever its name looks like
// ("http:...", "concat:...").
std::string ffmpeg_input(const std::string& path);
// The source's frames from ffprobe's answer, or why it cannot be split (no video, a frame rate that varies, frames
// that are not evenly spaced, ...).
std::variant<SourceFrames, std::string> parse_source_frames(std::string_view answer);

// Why frames shown at `times_s` (in seconds, in any order; one a frame) do not each show at start_s + N frames of
// `frame_s` within half a frame, N their place in the order shown, or nothing when they do. A chunk is cut by
// time, so a frame off its place would be cut into the wrong chunk: twice, or not at all. "the source's frames are
// not evenly spaced (frame 375 is 0.08 s late)"; a frame missing (an AVI file's dropped frame) makes the next late.
std::optional<std::string> frame_spacing(std::vector<double> times_s, double start_s, double frame_s);

// A stretch of the source's frames (a range, a chunk): frame N of the source shows N frames after its first.
struct FrameRange {
    long first = 0;   // the number of its first frame
    long frames = 0;  // how many; at least 1

    bool operator==(const FrameRange&) const = default;
};

}  // namespace kovrel::core
