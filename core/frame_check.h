// What a job's outcome says of its output against its source: how many frames each holds and how long each plays,
// as ffprobe counts them. An encoder that repeats or drops frames to keep the sound in step says nothing of it;
// the outcome does.
#pragma once

#include <cstdint>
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

// Why a job of a range whose file holds other than the range's `frames` failed; nothing when it holds them.
std::optional<std::string> range_frames_failure(long frames, const StreamCount& output);

// What a job of today's files is to leave: its container, its video and its sound.
struct WantedStreams {
    int32_t container = 0;    // core::container
    std::string video_codec;  // ffprobe's name ("h264", "hevc", "mpeg4"); empty: not checked
    // ffprobe's name of the sound ("aac"); empty: no sound, as the source has none; nothing: not checked, as what
    // the source holds is not known
    std::optional<std::string> sound_codec;

    bool operator==(const WantedStreams&) const = default;
};

// What ffprobe finds in a file: its container and its first video and sound streams, with how long each plays.
struct FileStreams {
    std::string format_name;  // ffprobe's ("mov,mp4,m4a,3gp,3g2,mj2")
    std::string video_codec;  // empty: no video stream
    std::string sound_codec;  // empty: no sound stream
    double video_s = 0;       // 0 when unknown
    double sound_s = 0;
};

// The ffprobe arguments (after the program) that ask which streams `path` holds and how long each plays, from
// its headers: a Matroska file keeps each stream's length in a tag of its own.
std::vector<std::string> streams_probe_arguments(const std::string& path);
// ffprobe's answer to them; nothing when it names no format.
std::optional<FileStreams> parse_file_streams(std::string_view answer);

// Why a job whose file holds other streams than it was to failed: "the file holds mpeg4 video and no sound in
// an AVI file, not h264 video and aac sound in an MP4 file"; nothing when it holds what was asked.
std::optional<std::string> streams_failure(const WantedStreams& wanted, const FileStreams& found);

// The most the sound's length may differ from the picture's.
inline constexpr double sound_length_tolerance_s = 0.1;
// What the outcome adds when the sound and the picture of the file differ in length by more than the tolerance:
// "the sound plays 3.52 s, the picture 4.00 s". Empty otherwise, or when either length is unknown.
std::string sound_length_note(const FileStreams& found);

}  // namespace kovrel::core
