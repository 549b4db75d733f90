// The checks a job passes before its first pass: what the installed encoder cannot run in any form, files that
// are not there or not video, and destinations that would write over a source or could not be written. Each
// refusal is one line naming the setting and what to do, like the builder's own lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoder_forms.h"
#include "settings.h"
#include "source_range.h"

namespace kovrel::core {

// Whose user reads a refusal: its "what to do" is in the words of the front end the job runs in.
enum class FrontEnd { window, cli };

// One sound track of a source, as ffprobe lists it.
struct SoundTrack {
    std::string codec;     // ffprobe's name ("aac", "ac3"); empty when it has none
    int channels = 0;      // 0 when unknown
    std::string language;  // the track's language tag ("eng"); empty when it has none

    bool operator==(const SoundTrack&) const = default;
};

// What Kovrel found out about the encoder program and the job's files before the first pass.
struct JobFacts {
    EncoderFound encoder = EncoderFound::runs;
    EncoderForms forms = EncoderForms::classic;
    bool source_exists = true;
    bool destination_folder_exists = true;
    bool dvd_device_exists = true;
    // The destination is the source file itself under some name (same device and inode: hard and symbolic links
    // count); a destination that is not there yet is no file at all.
    bool destination_is_source = false;
    // The destination is this other job's source (same device and inode); empty: none.
    std::string destination_is_source_of;
    bool destination_folder_writable = true;  // the user may create files in the destination's folder
    // Something is there under the destination's name that is no regular file (a folder, a FIFO, a device).
    bool destination_not_a_file = false;
    enum class SourceVideo { readable, none, not_checked };
    // ffprobe's answer about the source's video stream; not_checked: ffprobe is not installed (or a dvd source).
    SourceVideo source_video = SourceVideo::readable;
    // The codec of the source's first sound track, as ffprobe names it ("aac", "mp3"); empty when unknown or none.
    std::string source_audio_codec;
    // The source's sound tracks in ffprobe's order (audio_track 1 is the first), when ffprobe was asked.
    std::vector<SoundTrack> sound_tracks;
    bool sound_tracks_known = false;
    // The source is a regular file, which a muxed job reads twice: for the picture, then for the sound.
    bool source_regular_file = true;
    // The ffmpeg a muxed job's mux step runs; empty: ffmpeg is not installed.
    std::string ffmpeg = "ffmpeg";
    // How far the source's sound is to be moved against its picture in a muxed job (sound_offset_s).
    double sound_offset_s = 0;
    // A three-pass job in the classic forms writes frameno.avi in the encoder's working folder, then removes it;
    // false when something there under that name is not a regular file (a symbolic link, a FIFO, a folder).
    bool frameno_here_usable = true;
    // A job of a range: the source's frames as ffprobe read them through; or why they cannot be cut (empty when
    // they were not asked for).
    std::optional<SourceFrames> source_frames;
    std::string source_frames_failure;
    // What ffprobe tells of the source's picture (its field order, its decoder's delay), asked for a range and for
    // deinterlacing "when interlaced".
    PictureFacts picture;
    // The codecs of the source's subtitle tracks in ffprobe's order, when a track is to be burned.
    std::vector<std::string> subtitle_codecs;
    bool subtitle_codecs_known = false;
    // The subtitle file to burn is there, and is a file.
    bool subtitle_file_exists = true;
    // The window's user picks a file where kovrel-cli's names one.
    FrontEnd front_end = FrontEnd::window;
};

// Refusals that follow from the settings and the forms alone (kovrel-cli commands uses these too).
std::optional<std::string> settings_refusal(const EncodeSettings& settings, EncoderForms forms);

// What the formats page asks that cannot be written: a job of today's files with the classic forms, a codec in a
// container that cannot hold it, what x264 and x265 cannot do here. From the settings and the forms alone.
std::optional<std::string> formats_refusal(const EncodeSettings& settings, const JobFacts& facts);

// What the encoder program and its forms refuse: the program that cannot be found or run, then formats_refusal
// and settings_refusal.
// What kovrel-cli commands and "show commands" check: the files are the job's business when it runs.
std::optional<std::string> encoder_refusal(const EncodeSettings& settings, const JobFacts& facts);

// Every refusal, in the order the user meets the settings: the encoder program, the lavc options, the source, the
// destination. Empty texts are left to the builder, which names them itself.
std::optional<std::string> job_refusal(const EncodeSettings& settings, const JobFacts& facts);

// Why the job's range, deinterlacing or subtitles cannot be done with its source, naming the setting: a range
// that is not one or not in the source, a source whose frames cannot be cut, a subtitle file that is not there or
// a track the source does not have (subtitle_refusal).
std::optional<std::string> picture_refusal(const EncodeSettings& settings, const JobFacts& facts);

// The frames of the job's range, from settings and facts that picture_refusal let through; nothing without one.
std::optional<FrameRange> job_range(const EncodeSettings& settings, const JobFacts& facts);

// True when the job's first pass writes frameno.avi by its bare name in the encoder's working folder: a three-pass
// job in the classic forms.
bool writes_frameno_here(const EncodeSettings& settings, EncoderForms forms);

// What the checks add to a job's outcome note: that the source was not checked when ffprobe is not installed;
// else empty.
std::string checks_note(const EncodeSettings& settings, const JobFacts& facts);

// The ffprobe arguments (after the program) that ask which streams `source` holds: its stream headers only, never
// the whole file.
std::vector<std::string> video_probe_arguments(const std::string& source);
// What ffprobe's answer to them tells: whether there is a video stream, the first sound track's codec, and every
// sound track.
struct SourceStreams {
    bool video = false;
    std::string audio_codec;
    std::vector<SoundTrack> sound_tracks;
    std::optional<double> first_start_s;  // the earliest start of any stream
    std::optional<double> video_start_s;  // the first video stream's
};
SourceStreams parse_source_streams(std::string_view answer);
// How far a muxed job moves the source's sound against the picture: the encoder's picture starts with the
// source's first frame, and ffmpeg starts the source's sound from the start of its earliest stream, so sound that
// begins before the picture (a broadcast's) is moved back by as much, 0 or less. 0 when a start is unknown.
double sound_offset_s(const SourceStreams& streams);

// Sound the encoder cannot copy into an AVI file ("Audio format ... is incompatible with '-oac copy'"), as
// ffprobe names it.
bool copy_refused(std::string_view audio_codec);

}  // namespace kovrel::core
