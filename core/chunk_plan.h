// A job split by frame number into chunks that encode side by side, one a core. ffmpeg decodes each chunk from
// the source (from a little before it, trimmed to its exact first frame) and hands the raw frames to the encoder,
// which takes them without sound; the audio is encoded once for the whole source beside them; at the end ffmpeg
// joins the chunks and puts the audio in, everything copied. Each pass of the job is one shell script in the
// job's folder, so the runner runs a split job's pass as it runs any other: one shell, one process group.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "command_line.h"
#include "settings.h"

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
    long frames = 0;  // the video stream's packets: one a frame
    long rate_num = 0;
    long rate_den = 1;
    double start_s = 0;        // the video stream's start time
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
// The source's frames from ffprobe's answer, or why it cannot be split (no video, a frame rate that varies, ...).
std::variant<SourceFrames, std::string> parse_source_frames(std::string_view answer);

// Chunks of `auto` for a job from a source: one a core, at most max_chunks, each at least min_chunk_seconds
// long, or min_two_pass_chunk_seconds for a two-pass job. Each chunk's second pass misses its bitrate by much the
// same number of bits, so the shorter the chunks, the further the whole job misses it (at 1000 kbit/s, over the
// source: +0.8 % in chunks of 30 s, +2.5 % of 15 s, +5.4 % of 8.6 s).
inline constexpr int max_chunks = 14;
inline constexpr double min_chunk_seconds = 5.0;
inline constexpr double min_two_pass_chunk_seconds = 30.0;
int auto_chunks(const SourceFrames& source, int cores, bool two_pass);

// Why a job cannot be split, or nothing when it can. Only one- and two-pass lavc jobs from a video file, with
// the current forms (whose job folder holds the chunks), are split.
std::optional<std::string> split_refusal(const EncodeSettings& settings, EncoderForms forms);

// How much further back than the longest stretch between keyframes a chunk's decoding starts: ffmpeg lands on a
// keyframe at or after where it is asked to seek in some containers (MPEG-PS), at or before in others.
inline constexpr double seek_margin_s = 0.5;

// One chunk: its frames of the source, and how ffmpeg finds them.
struct ChunkSpan {
    long first = 0;     // the number of its first frame
    long frames = 0;    // 0 for the last chunk: it runs to the end of the source
    double seek_s = 0;  // where ffmpeg starts decoding, from the source's start: before the keyframe the chunk needs
    std::optional<double> trim_s;  // the time of the chunk's first frame less half a frame; none for the first chunk
};

// The spans of `chunks` chunks (at least 1, at most the frames) of equal numbers of frames.
std::vector<ChunkSpan> chunk_spans(const SourceFrames& source, int chunks);

// Everything a split job's scripts are written from.
struct ChunkJob {
    EncodeSettings settings;
    SourceFrames source;
    std::vector<ChunkSpan> spans;
    CommandContext context;  // the job's folder; the current forms
    std::string ffmpeg = "ffmpeg";
};

// The parts of a split job that run side by side: its chunks (0 to spans - 1), and the audio after them when the
// source has sound. Each part has a folder of its own in the job's folder, for its file, its log (the encoder's
// output), its two-pass log and the line the script writes when the part fails.
size_t part_count(const ChunkJob& job);
bool is_audio_part(const ChunkJob& job, size_t part);
std::string part_folder(const ChunkJob& job, size_t part);   // "FOLDER/chunk-01", ..., "FOLDER/audio"
std::string part_file(const ChunkJob& job, size_t part);     // "FOLDER/chunk-01/chunk.avi", "FOLDER/frameno.avi"
std::string part_log(const ChunkJob& job, size_t part);      // "FOLDER/chunk-01/log"
std::string part_failure(const ChunkJob& job, size_t part);  // "FOLDER/chunk-01/failed"
// "chunk 3 of 8", "the audio"
std::string part_name(const ChunkJob& job, size_t part);
std::string pass_script_path(const ChunkJob& job, long pass);  // "FOLDER/pass-1.sh"
// The chunks' files in order, as the list ffmpeg joins them from ("file '...'" lines), and where it is kept.
std::string chunk_list(const ChunkJob& job);
std::string chunk_list_path(const ChunkJob& job);  // "FOLDER/chunks.txt"

// The script of pass `pass` (1 to count) of the job: every chunk's pipeline in the background, the audio beside
// them in the first pass, and after the last pass's chunks the join (from chunk_list, which is to be written
// first); it exits 1 as soon as something failed.
// Nothing when a command cannot be built (its failure line goes to `messages`).
std::optional<std::string> pass_script(const ChunkJob& job, long pass, MessageSink& messages);

}  // namespace kovrel::core
