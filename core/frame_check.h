// What a job's outcome says of its output against its source: how many frames each holds and how long each plays,
// as ffprobe counts them. An encoder that repeats or drops frames to keep the sound in step says nothing of it;
// the outcome does.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovrel::core {

// A file's video stream as ffprobe counted it.
struct StreamCount {
    long frames = 0;        // its packets: one a frame
    double frame_rate = 0;  // frames a second, as the stream gives it; 0 when it does not
    double seconds = 0;     // how long the file plays; 0 when unknown
};

// The ffprobe arguments (after the program) that count the packets of the first video stream of `path`.
std::vector<std::string> count_probe_arguments(const std::string& path);
// ffprobe's answer to them; nothing when it names no video stream or no count.
std::optional<StreamCount> parse_stream_count(std::string_view answer);

// What the outcome adds when a whole job's output holds more than one frame more than its source: "547 frames
// from a source of 500: the encoder repeated 47 to keep the sound in step". When the output's frame rate is not
// the source's, its length is compared instead: "plays 1:06 from a source of 1:00". Empty otherwise.
std::string frames_note(const StreamCount& source, const StreamCount& output);

// Why a whole job whose output, at the source's frame rate, holds more than one frame fewer than the source failed:
// the source's frames are not all there. Nothing otherwise (the encoder may lose the very last frame of a stream).
std::optional<std::string> dropped_frames_failure(const StreamCount& source, const StreamCount& output);

// Why a split job whose joined file holds other than the source's `frames` failed; nothing when it holds them.
std::optional<std::string> split_frames_failure(long frames, const StreamCount& output);

}  // namespace kovrel::core
