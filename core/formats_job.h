// What a job of today's files is: its video through x264 or x265 in place of the video page's codec, and whether
// the encoder writes the destination itself or only the picture, which ffmpeg then puts in its container with the
// source's sound (a muxed job, whose last pass is the mux step).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "field_table.h"
#include "settings.h"

namespace kovrel::core {

// Whether every formats field holds its built-in value: such a job writes what Kovrel has always written.
bool formats_at_defaults(const EncodeSettings& settings);
// The first formats field, in the table's order, that does not hold its built-in value; null when none.
const FieldInfo* first_formats_change(const EncodeSettings& settings);
// A field's value in the window's words: a choice's entry ("mp4", "2 passes"), a number, a text.
std::string value_words(const EncodeSettings& settings, const FieldInfo& f);

// The video is H.264 or H.265 from the formats page: the video page (its codec, its lavc options and autopass)
// is not used.
bool encodes_h26x(const EncodeSettings& settings);

// Whether the encoder takes its picture from ffmpeg's pipe: a range (cut by the frames' times), deinterlacing
// (ffmpeg's deinterlacer gives out every frame, the encoder's loses the last) or a subtitle track (which ffmpeg
// burns on the frames its times say). Such a picture comes without sound: the job is muxed.
bool takes_picture_pipe(const EncodeSettings& settings);

// The setting that makes the job muxed, first as the formats page lists them: "container mp4", "audio_format aac",
// "audio_track 2", "range_start 0:10", "deinterlace on", "subtitle_track 1"; empty when the encoder writes the
// destination itself.
std::string mux_reason(const EncodeSettings& settings);
bool is_muxed(const EncodeSettings& settings);
// The same setting back at the value that makes no mux, as kovrel-cli takes it: "--set container=avi"; a range's
// both ends: "--set range_start= --set range_end=".
std::string mux_undo_words(const EncodeSettings& settings);
// The field back at its built-in value as kovrel-cli takes it: "--set container=avi", "--set \"h26x_passes=1 pass\"".
std::string built_in_set_words(const EncodeSettings& settings, const FieldInfo& f);

// The autopass whose passes the encoder runs: for H.264 and H.265 the formats page's h26x_passes (1 or 2), else
// the video page's own.
int32_t picture_autopass(const EncodeSettings& settings);
// Every pass of the job: the encoder's, and the mux step of a muxed job.
int32_t job_pass_count(const EncodeSettings& settings);

// The file in the job's folder that a muxed job's encoder passes write the picture into, without sound: the
// encoder's own AVI writer, which ffmpeg copies from. (Its raw H.264 stream leaves ffmpeg no times at all, its
// Matroska writer crashes and its MPEG writer cannot take H.264.)
inline constexpr std::string_view picture_file_name = "video.avi";

// The ffprobe name of the video codec the job writes: "h264", "hevc", "mpeg4", "msmpeg4v3"; empty for frameno.
std::string_view written_video_codec(const EncodeSettings& settings);
// The ffprobe name of the sound codec the job writes from a source whose chosen track is `source_codec`: the
// formats page's ("aac", "opus"), else the audio page's ("pcm_s16le", "mp3", or the source's own when copied).
std::string written_audio_codec(const EncodeSettings& settings, std::string_view source_codec);

// What the container's files are called in a sentence: "an AVI file", "an MP4 file", "an MKV file".
std::string_view container_words(int32_t container);
// ffprobe's format_name of the container's files: "avi", "mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm".
std::string_view container_format_name(int32_t container);

// Whether ffmpeg copies sound of this codec (ffprobe's name) into the container's files as players read them.
bool container_holds_sound(int32_t container, std::string_view audio_codec);

// What the mux step is made of besides the settings.
struct MuxInputs {
    std::string ffmpeg = "ffmpeg";
    std::string picture;        // the file of the encoder's passes
    std::string source;         // where the sound is taken from
    double sound_offset_s = 0;  // how far its sound is moved against the picture (sound_offset_s of job_checks.h)
    // A stretch of the source's sound, from the start of the source: where it begins, and where it ends.
    std::optional<double> sound_from_s;
    std::optional<double> sound_to_s;
    std::string output;  // the file the step writes
    // The source's input for a range's sound (range_sound_input), in place of the stretch and the offset above.
    std::string sound_input = {};
};

// The mux step's command line: the picture copied, the chosen sound track of the source as the formats page (or
// the audio page) asks, in the container; a source without that track gives a file without sound.
std::string mux_command(const EncodeSettings& settings, const MuxInputs& inputs);

}  // namespace kovrel::core
