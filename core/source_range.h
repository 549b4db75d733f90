// The part of a source a job encodes, deinterlacing and subtitles burned into the picture: the times the user
// writes, the frames they take from the source, and the pieces of the encoder's and ffmpeg's command lines that
// cut, deinterlace and burn them. Pure: the facts about the source (its frames, its field order, its subtitle
// tracks) come from ffprobe's answers, read by the runner.
//
// A range is cut as a split job's chunk is: ffmpeg decodes the source from a keyframe before it and trims the
// picture at both ends by the frames' times, and hands it to the encoder as raw frames; the sound is taken from
// the source over the same times when the picture and the sound are put together.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "settings.h"
#include "source_frames.h"

namespace kovrel::core {

// A time the user wrote, in seconds: "90.5", "1:02" (minutes and seconds), "1:02:03.040" (hours too); or why it
// is not one, naming `field`: "range_start: \"1:75\" is not a time: write seconds (90.5) or h:mm:ss (1:02:03.5)".
std::variant<double, std::string> parse_time(std::string_view text, std::string_view field);

// Seconds as the outcome and the refusals write them, to the millisecond: "0:10.000", "1:02:03.040".
std::string time_text(double seconds);

// Whether the job encodes a part of the source only: a start or an end is set.
bool has_range(const EncodeSettings& settings);

// The frames of `source` whose times, from the source's first frame, are within [start, end): range_start (empty:
// the first frame) to range_end (empty: the end of the source; "+LENGTH": that long after the start; past the end
// of the source: its end). Or why not, naming the setting: a time that is not one, an end at or before the start,
// a start at or past the source's end, a range between two frames.
std::variant<FrameRange, std::string> frame_range(std::string_view range_start, std::string_view range_end,
                                                  const SourceFrames& source);

// What the outcome says of the range written, by the frames' own times: "0:10.000 to 0:30.000, frames 250 to 749".
std::string range_text(const FrameRange& range, const SourceFrames& source);

// The ffprobe arguments (before the source) whose answer is the field order of the source's first video stream
// and the time the decoder gives its first frame, one a line.
std::vector<std::string> picture_probe_arguments();

// What ffprobe tells of the source's picture beyond its packets.
struct PictureFacts {
    std::string field_order;  // "progressive", "tt", ...; empty when unknown
    // How many frames later than its place the decoder times every frame: an AVI file with B-frames keeps only
    // the order of decoding, and its first frame comes out one frame late. A range is trimmed by the decoder's
    // times, so it would start and end a frame early.
    long decoder_delay_frames = 0;

    bool operator==(const PictureFacts&) const = default;
};
// The facts in ffprobe's answer to picture_probe_arguments for `source`; a line it cannot read is left at its
// default.
PictureFacts parse_picture_facts(std::string_view answer, const SourceFrames& source);

// Whether ffprobe's field_order says the picture is interlaced: "tt", "bb", "tb", "bt". "progressive", "unknown"
// and anything else: not.
bool is_interlaced(std::string_view field_order);
// Whether the job deinterlaces the picture: "on", or "when interlaced" and the source is.
bool deinterlaces(const EncodeSettings& settings, std::string_view field_order);

// The encoder's deinterlacer, one frame out of each frame in. It holds every frame back until the next comes,
// and the last never comes out: a deinterlaced whole job is a frame shorter than its source.
inline constexpr std::string_view encoder_deinterlace_filter = "yadif=0";
// The encoder's filter chain with the deinterlacer first, before any crop or scale sees the combed picture.
std::string deinterlaced_chain(std::string_view chain);

// The ffprobe arguments (before the source) whose answer names the codec of each subtitle stream, in order.
std::vector<std::string> subtitle_probe_arguments();
// The codecs in ffprobe's answer to them, one a subtitle track of the source in its order.
std::vector<std::string> parse_subtitle_codecs(std::string_view answer);
// Whether a subtitle codec is text, which the encoder and ffmpeg draw with a font ("subrip", "ass", "mov_text"),
// rather than pictures ("dvd_subtitle", "hdmv_pgs_subtitle").
bool is_text_subtitle(std::string_view codec);

// What the job burns into the picture.
struct SubtitleBurn {
    enum class Kind { none, file, text_track, image_track };
    Kind kind = Kind::none;
    std::string file;   // a .srt, .ssa or .ass file, its times counted from the source's first frame
    int32_t track = 0;  // the source's subtitle track, from 1, in ffprobe's order of its subtitle streams

    bool operator==(const SubtitleBurn&) const = default;
};
// Why the job's subtitles cannot be burned, naming the setting, or nothing: both a file and a track, a file that
// is not .srt, .ssa or .ass, a track the source does not have (`track_codecs`: the source's, as
// parse_subtitle_codecs reads them).
std::optional<std::string> subtitle_refusal(const EncodeSettings& settings,
                                            const std::vector<std::string>& track_codecs);
// What the job burns, from settings that subtitle_refusal let through.
SubtitleBurn subtitle_burn(const EncodeSettings& settings, const std::vector<std::string>& track_codecs);

// The encoder's subtitle options, each with its space after it: `-sub "s.srt" -ass `, `-sid 1 -ass `, `-sid 0 `.
// A file and a text track are drawn by libass, on the frames their times say; a picture track by the encoder's
// own subtitle drawing, scaled from a DVD's frame. When the picture comes from ffmpeg's pipe cut from
// `pipe_start_s` seconds after the source's first frame, a file's times are moved back by that much and a
// track, which the encoder no longer sees, is burned by ffmpeg instead (nothing here).
std::string encoder_subtitle_options(const SubtitleBurn& burn, std::optional<double> pipe_start_s = std::nullopt);

// Where ffmpeg starts decoding, from the source's start, and the times of the frames it keeps: from start_s (none:
// the first) up to end_s (none: the last).
struct DecodeCut {
    double seek_s = 0;
    std::optional<double> start_s;
    std::optional<double> end_s;

    bool operator==(const DecodeCut&) const = default;
};

// How much further back than the longest stretch between keyframes decoding starts: ffmpeg lands on a keyframe
// at or after where it is asked to seek in some containers (MPEG-PS), at or before in others.
inline constexpr double seek_margin_s = 0.5;

// The cut of `stretch` by the times the decoder gives its frames, `decoder_delay_frames` late (PictureFacts):
// decoding early enough to land on a keyframe before its first frame, keeping the frames from half a frame before
// its first to half a frame before the frame after its last, each end only where the stretch does not reach the
// source's. Stretches that meet on a frame meet on one time, so each frame is in one of them.
DecodeCut stretch_cut(const SourceFrames& source, const FrameRange& stretch, long decoder_delay_frames);

// What ffmpeg decodes for the encoder's pipe: the whole source or a range of it, deinterlaced and with a track's
// subtitles burned in when asked.
struct PictureDecode {
    std::string ffmpeg = "ffmpeg";
    std::string source;  // the path
    SourceFrames frames;
    PictureFacts picture;
    std::optional<FrameRange> range;  // none: every frame
    std::optional<DecodeCut> cut;     // a split job's chunk, cut where its neighbours are, in place of the range's
    int threads = 0;                  // the decoder's threads; 0: ffmpeg's own choice
    // ffmpeg's deinterlacer, which gives out the last frame too; the encoder's chain then has none.
    bool deinterlace = false;
    SubtitleBurn subtitles;  // a track is burned here, a file by the encoder (encoder_subtitle_options)
};

// The decode command: the picture only, every frame as it comes, as yuv4mpeg on its standard output.
//   "ffmpeg" -nostdin -v error -copyts -ss 8.900000 -i "file:in.mkv" -filter_complex
//     '[0:v:0]yadif=0,trim=start=9.980000:end=29.980000,subtitles=filename=file\\:in.mkv:si=0[v]' -map '[v]'
//     -fps_mode passthrough -pix_fmt yuv420p -f yuv4mpegpipe -
// A picture track is read from a second opening of the source, from its start (a seek would lose a subtitle that
// began before the seek's keyframe), scaled to the picture as the encoder scales one, and laid over it before the
// deinterlacer.
std::string picture_decode_command(const PictureDecode& decode);

// The source as the step that puts the picture and the sound together opens it for the range's sound: from the
// time of the range's first frame, as long as its frames last (ffmpeg's times, not the file's start, so an MPEG
// file whose sound starts before its picture keeps them together).
//   -seek_timestamp 1 -ss 10.540000 -t 20.000000 -i "file:in.mpg"
std::string range_sound_input(const std::string& source, const SourceFrames& frames, const FrameRange& range);

}  // namespace kovrel::core
