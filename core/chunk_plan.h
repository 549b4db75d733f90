// A job split by frame number into chunks that encode side by side, one a core. ffmpeg decodes each chunk from
// the source (from a little before it, trimmed to its exact first frame) and hands the raw frames to the encoder,
// which takes them without sound; the audio is encoded once for the whole source beside them; at the end ffmpeg
// joins the chunks and puts the audio in, everything copied. A muxed job's join writes the picture alone, which its
// mux step then puts in the container with the source's sound. Each pass of the job is one shell script in the
// job's folder, so the runner runs a split job's pass as it runs any other: one shell, one process group.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "command_line.h"
#include "settings.h"
#include "source_range.h"

namespace kovrel::core {

// Chunks of `auto` for a job from a source: one a core, at most max_chunks, each at least min_chunk_seconds
// long, or min_two_pass_chunk_seconds for a two-pass job: its second pass shares the job's bits out between the
// chunks from their first pass, and a longer chunk gives the encoder's rate control more frames to meet its share.
inline constexpr int max_chunks = 14;
inline constexpr double min_chunk_seconds = 5.0;
inline constexpr double min_two_pass_chunk_seconds = 30.0;
int auto_chunks(const SourceFrames& source, int cores, bool two_pass);

// Why a job cannot be split, or nothing when it can. Only one- and two-pass lavc jobs and one-pass H.264 and H.265
// jobs from a video file, with the current forms (whose job folder holds the chunks), are split.
std::optional<std::string> split_refusal(const EncodeSettings& settings, EncoderForms forms);

// One chunk: its frames of the source, and how ffmpeg finds them. A chunk keeps the frames whose times are from
// trim_s up to end_s, which is the next chunk's trim_s: the chunks meet on one time, so each frame is in one, even
// when the decoder gives every frame a time one frame later than its place (B-frames in AVI, where the file keeps
// no times of its own, only the order of decoding).
struct ChunkSpan {
    long first = 0;     // the number of its first frame
    long frames = 0;    // how many
    double seek_s = 0;  // where ffmpeg starts decoding, from the source's start: before the keyframe the chunk needs
    std::optional<double> trim_s;  // the decoder's time of the chunk's first frame less half a frame; none for the
                                   // source's first frame
    std::optional<double> end_s;   // the next chunk's trim_s; none when the chunk runs to the end of the source
};

// The spans of `chunks` chunks (at least 1, at most the frames) of equal numbers of frames, over the whole source
// or over `range`, its times as the decoder gives them, `decoder_delay_frames` late (PictureFacts).
std::vector<ChunkSpan> chunk_spans(const SourceFrames& source, int chunks,
                                   const std::optional<FrameRange>& range = std::nullopt,
                                   long decoder_delay_frames = 0);

// Everything a split job's scripts are written from.
struct ChunkJob {
    EncodeSettings settings;
    SourceFrames source;
    std::vector<ChunkSpan> spans;
    CommandContext context;  // the job's folder; the current forms
    std::string ffmpeg = "ffmpeg";
    // What ffmpeg does to each chunk's picture besides cutting it: deinterlacing, a subtitle track burned in. A
    // subtitle file is burned by each chunk's encoder, its times moved back by the chunk's start.
    bool deinterlace = false;
    SubtitleBurn subtitles;
};

// The parts of a split job that run side by side: its chunks (0 to spans - 1), and the audio after them when the
// source has sound and the job is not muxed (a muxed job's mux step takes the sound from the source). Each part has a
// folder of its own in the job's folder, for its file, its log (the encoder's output), its two-pass log and the line
// the script writes when the part fails.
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
// The FIFO the join writes its progress to, which holds it back until the chunks are done ("FOLDER/join-progress").
std::string join_gate_path(const ChunkJob& job);

// The frames of all the chunks: the source's, or its range's.
long job_frames(const ChunkJob& job);
// The encoder's passes of the job (picture_autopass): a muxed job's mux step follows them, outside the scripts.
long chunk_pass_count(const ChunkJob& job);
// The file the last pass's join writes: the destination, or a muxed job's picture (in the job's folder), which
// the mux step puts in its container with the source's sound.
std::string joined_file(const ChunkJob& job);

// The script of pass `pass` (1 to chunk_pass_count) of the job: every chunk's pipeline in the background, the
// audio beside them in the first pass, and after the last pass's chunks the join (from chunk_list, which is to be
// written first), started beside them and held at join_gate_path until they are done; it exits 1 as soon as
// something failed, ending the join that waits. `chunk_vbitrates`, one a chunk, are the vbitrate values of the
// chunks' encoders (second_pass_vbitrates); empty: every chunk at the job's own. The second pass of a job that
// shares its bits out says so in a comment, and gives each chunk its chunk_vratetol.
// Nothing when a command cannot be built (its failure line goes to `messages`).
std::optional<std::string> pass_script(const ChunkJob& job, long pass, MessageSink& messages,
                                       const std::vector<int32_t>& chunk_vbitrates = {});

// A split two-pass job's second pass shares the job's bits out among its chunks as a direct two-pass job shares
// them out among its frames, from what each frame cost in the first pass; each chunk's own second pass then spreads
// its share over its frames. At the job's bitrate for every chunk, a still chunk would get the bits a busy one
// needs, and miss its share as much as the busy one misses its own the other way.

// One frame of a two-pass log: the bits of its picture at its quantiser, the rest of its bits (motion vectors and
// headers, much the same at any quantiser), that quantiser, and whether it is a keyframe.
struct FirstPassFrame {
    double texture_bits = 0;
    double other_bits = 0;
    double qscale = 2;
    bool intra = false;

    bool operator==(const FirstPassFrame&) const = default;
};
// The frames of a two-pass log's lines ("in:0 out:0 type:1 q:472 itex:... ptex:... mv:... misc:...;"); a line
// that is not whole or not a frame's is skipped.
std::vector<FirstPassFrame> parse_pass_log(std::string_view log);

// What the second pass's rate control keeps to, from the job's settings: the quantisers' range and how far the
// quantiser follows a frame's complexity, and a keyframe's quantiser from the frame before it (vqmin, vqmax,
// vqcomp, vi_qfactor, vi_qoffset; the encoder's defaults when not set).
struct RateControl {
    double qmin = 2;
    double qmax = 31;
    double qcomp = 0.5;
    double i_factor = 0.8;
    double i_offset = 0;
    double qdiff = 3;  // the most a frame's quantiser differs from the one before it (vqdiff)
};
RateControl rate_control(const EncodeSettings& settings);

// The bits of each chunk out of `job_bits`, which they add up to: each frame gets the bits the rate control would
// give it, rate * (bits at quantiser 1) ^ qcomp, kept to what it costs between qmax and qmin, plus its other bits,
// at the one rate that spends the job's bits; a keyframe is at the quantiser of the frame before it (the first
// after it, in a chunk that starts with one) times i_factor plus i_offset: a still chunk's keyframes stay as dear as
// its other frames are cheap. Bits that no frame can take (a job whose every frame is at qmin), or
// that its frames cannot do without (every frame at qmax), go to the chunks in proportion.
std::vector<double> chunk_bits(const std::vector<std::vector<FirstPassFrame>>& chunks, double job_bits,
                               const RateControl& control);

// The fewest bits a chunk's second pass can be planned for: below them the encoder refuses the pass ("bitrate too
// low for this video") and the job fails. Not every frame can go to qmax: a frame with next to no picture keeps its
// first-pass quantiser at any rate, and the encoder keeps the frames near it, and the chunk's first frames, within
// vqdiff a frame of their neighbours; those are counted at qmin, the rest at qmax, with a margin for the smoothing of
// the quantisers.
double squeezed_bits(const std::vector<FirstPassFrame>& frames, const RateControl& control);

// The encoder's vbitrate for a rate in bits a second: up to 16000 it reads kbit/s, above it bits/s; within the
// 4 to 24000000 it takes.
int32_t vbitrate_value(double bits_per_second);

// Whether the job's second pass shares its bits out among its chunks: a two-pass job at a bitrate the user set
// (a fixed quantiser spends what it spends).
bool shares_bits(const EncodeSettings& settings);
// The vbitrate of each chunk's second pass, from the chunks' two-pass logs in order, so that the job comes out at
// its own bitrate; empty when the job does not share its bits out, or `logs` is not one a chunk. No chunk gets less
// than it can be squeezed to (squeezed_bits), unless that is more than the job's bitrate would give it: a job that
// ran with every chunk at the job's bitrate still runs.
std::vector<int32_t> second_pass_vbitrates(const ChunkJob& job, const std::vector<std::vector<FirstPassFrame>>& logs);
// The vratetol of a chunk's second pass in a job that shares its bits out: its share of the job's, by frames. The
// encoder steers towards its bitrate by how many bits it is off against the tolerance; with the whole job's, a
// chunk would hardly be steered and would miss its share by much the same number of bits as the whole job misses
// its own (at 1000 kbit/s in 4 chunks of 7.5 s: +9 %, where the same job run whole misses by +5 %).
int32_t chunk_vratetol(const ChunkJob& job, size_t chunk);
// Where a chunk's encoder keeps its two-pass log.
std::string chunk_pass_log(const ChunkJob& job, size_t chunk);

// Reads `size` bytes of a file from `offset` into `into`; false when they cannot all be read.
using ReadAt = std::function<bool(uint64_t offset, char* into, size_t size)>;
// The frames of the first video stream of the AVI file of `size` bytes that `read_at` reads, as ffprobe counts its
// packets: that stream's chunks in the "movi" lists of the first RIFF and of each OpenDML "AVIX" after it, but the
// empty ones (a dropped frame's place). Nothing when the file is not laid out so (a chunk past the end of its
// list, no video stream before the "movi", no "movi"). Reads each chunk's header, never a frame: a joined file is
// counted in milliseconds, where ffprobe reads it through.
std::optional<long> avi_video_frames(uint64_t size, const ReadAt& read_at);

}  // namespace kovrel::core
