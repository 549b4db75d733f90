#include "runner/job_facts.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "core/command_line.h"
#include "core/file_names.h"
#include "runner/ffprobe.h"
#include "runner/split_source.h"

namespace kovrel::runner {

namespace {

using SourceVideo = core::JobFacts::SourceVideo;

// ffprobe answers with a line for each video stream; anything more is an error's text.
constexpr size_t kept_answer_bytes = 64 * 1024;

// A file as the file system knows it, whatever name it goes by.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
};

std::optional<FileId> file_id(const std::string& path) {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileId{status.st_dev, status.st_ino};
}

bool same_file(const std::optional<FileId>& a, const std::optional<FileId>& b) {
    return a && b && a->device == b->device && a->inode == b->inode;
}

bool is_regular_file(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Whether the source holds video, and the codec of its sound, per ffprobe.
core::SourceStreams probe_source_streams(const std::string& source, int cancel_fd, SourceVideo& video) {
    // A pipe or a device is not asked about: ffprobe would take a pipe's first bytes from the encoder, and could
    // wait on a device for as long as its limit.
    video = SourceVideo::readable;
    if (!is_regular_file(source)) {
        return {};
    }
    const std::optional<CapturedRun> asked = ask_ffprobe(core::video_probe_arguments(source), video_probe_time_limit_ms,
                                                         kept_answer_bytes, cancel_fd, CapturedErrors::dropped);
    if (!asked) {
        video = SourceVideo::not_checked;
        return {};
    }
    const CapturedRun& run = *asked;
    if (!run.ended) {
        // Too slow to tell (a file on a slow network share): the encoder finds out. Or stopped.
        return {};
    }
    if (!WIFEXITED(run.wait_status) || WEXITSTATUS(run.wait_status) != 0) {
        video = SourceVideo::none;
        return {};
    }
    const core::SourceStreams streams = core::parse_source_streams(run.output);
    video = streams.video ? SourceVideo::readable : SourceVideo::none;
    return streams;
}

// ffprobe's answer to a short question about `source`, or nothing when it did not answer whole.
std::optional<std::string> short_answer(std::vector<std::string> question, const std::string& source, int cancel_fd) {
    question.push_back(core::ffmpeg_input(source));
    const std::optional<CapturedRun> asked =
        ask_ffprobe(question, video_probe_time_limit_ms, kept_answer_bytes, cancel_fd, CapturedErrors::dropped);
    if (!asked || !asked->ended || !WIFEXITED(asked->wait_status) || WEXITSTATUS(asked->wait_status) != 0) {
        return std::nullopt;
    }
    return asked->output;
}

}  // namespace

void learn_picture_facts(const core::EncodeSettings& settings, core::JobFacts& facts, int cancel_fd) {
    std::error_code error;
    if (!settings.subtitle_file.empty()) {
        facts.subtitle_file_exists = std::filesystem::is_regular_file(settings.subtitle_file, error);
    }
    if (settings.source_type != core::source::video_file || !is_regular_file(settings.srcfile)) {
        return;  // a muxed job's checks refuse any other source
    }
    const bool range = core::has_range(settings);
    if (range) {
        std::variant<SplitSource, std::string> read =
            probe_split_source(settings.srcfile, source_probe_time_limit_ms, cancel_fd);
        if (const auto* source = std::get_if<SplitSource>(&read)) {
            facts.source_frames = source->frames;
        } else {
            facts.source_frames_failure = std::get<std::string>(read);
        }
    }
    if (range || settings.deinterlace == core::deinterlace::when_interlaced) {
        if (const std::optional<std::string> answer =
                short_answer(core::picture_probe_arguments(), settings.srcfile, cancel_fd)) {
            facts.picture = core::parse_picture_facts(*answer, facts.source_frames.value_or(core::SourceFrames{}));
        }
    }
    if (settings.subtitle_track > 0) {
        if (const std::optional<std::string> answer =
                short_answer(core::subtitle_probe_arguments(), settings.srcfile, cancel_fd)) {
            facts.subtitle_codecs = core::parse_subtitle_codecs(*answer);
            facts.subtitle_codecs_known = true;
        }
    }
}

EncoderInfo encoder_info(const std::string& program, std::optional<core::EncoderForms> chosen) {
    if (program.empty()) {
        return {core::EncoderFound::runs, chosen.value_or(core::EncoderForms::classic), {}};
    }
    if (chosen) {
        EncoderInfo info{core::EncoderFound::runs, *chosen, resolve_program(program)};
        if (info.resolved_path.empty()) {
            info.state = core::EncoderFound::not_found;
        }
        return info;
    }
    return known_or_asked(program);
}

EncoderInfo known_or_asked(const std::string& program) {
    if (std::optional<EncoderInfo> known = known_encoder(program)) {
        return std::move(*known);
    }
    return learn_encoder(program);
}

std::optional<EncoderInfo> encoder_info_at_once(const std::string& program) {
    return program.empty() ? encoder_info(program, std::nullopt) : known_encoder(program);
}

core::JobFacts gather_job_facts(const core::EncodeSettings& settings, const EncoderInfo& encoder,
                                const std::vector<std::string>& other_sources, int cancel_fd) {
    std::error_code error;
    core::JobFacts facts;
    facts.encoder = encoder.state;
    facts.forms = encoder.forms;
    const bool from_file = settings.source_type == core::source::video_file && !settings.srcfile.empty();
    // Anything but a folder can be read as a source (a file, a pipe, a device).
    facts.source_exists = settings.srcfile.empty() || (std::filesystem::exists(settings.srcfile, error) &&
                                                       !std::filesystem::is_directory(settings.srcfile, error));
    if (!from_file) {
        facts.source_video = SourceVideo::not_checked;
    } else if (facts.source_exists) {
        facts.source_regular_file = is_regular_file(settings.srcfile);
        core::SourceStreams streams = probe_source_streams(settings.srcfile, cancel_fd, facts.source_video);
        facts.source_audio_codec = streams.audio_codec;
        facts.sound_tracks = std::move(streams.sound_tracks);
        facts.sound_offset_s = core::sound_offset_s(streams);
        // Only an answer read whole tells that a source has no sound.
        facts.sound_tracks_known = facts.source_regular_file && facts.source_video == SourceVideo::readable &&
                                   (streams.video || !facts.sound_tracks.empty());
    }
    facts.ffmpeg = resolve_program("ffmpeg");
    const std::string folder = core::folder_of(settings.destfile);
    facts.destination_folder_exists = settings.destfile.empty() || std::filesystem::is_directory(folder, error);
    facts.destination_folder_writable =
        settings.destfile.empty() || !facts.destination_folder_exists || ::access(folder.c_str(), W_OK | X_OK) == 0;
    struct stat destination_status {};
    facts.destination_not_a_file = !settings.destfile.empty() &&
                                   ::stat(settings.destfile.c_str(), &destination_status) == 0 &&
                                   !S_ISREG(destination_status.st_mode);
    // A destination that is not there yet is no file, and so none of the sources.
    const std::optional<FileId> destination = file_id(settings.destfile);
    facts.destination_is_source = from_file && same_file(destination, file_id(settings.srcfile));
    for (const std::string& other : other_sources) {
        if (same_file(destination, file_id(other))) {
            facts.destination_is_source_of = other;
            break;
        }
    }
    if (core::writes_frameno_here(settings, encoder.forms)) {
        // Only a regular file (or none) may be written over and removed: never what a link points at.
        struct stat status {};
        facts.frameno_here_usable =
            ::lstat(std::string(core::temporary_file_name).c_str(), &status) != 0 || S_ISREG(status.st_mode);
    }
    facts.dvd_device_exists = settings.dvd_device.empty() || std::filesystem::exists(settings.dvd_device, error);
    if (facts.source_video != SourceVideo::none) {
        learn_picture_facts(settings, facts, cancel_fd);
    }
    return facts;
}

}  // namespace kovrel::runner
