// build_command_line: one encoder command line from the settings of a job and the position of the pass in it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <string>

#include "encoder_forms.h"
#include "message_sink.h"
#include "settings.h"

namespace kovrel::core {

// The command line of the current pass, a NUL-terminated text; the encoder process reads it while it runs.
struct CommandBuffer {
    static constexpr size_t size = 2000;
    std::array<char, size> bytes{};  // zero-filled
    const char* c_str() const { return bytes.data(); }
    std::string_view view() const { return bytes.data(); }
    // Holds `text`, NUL-terminated; false, and nothing changed, when it does not fit.
    bool set(std::string_view text) {
        if (text.size() >= size) {
            return false;
        }
        std::copy(text.begin(), text.end(), bytes.begin());
        bytes.at(text.size()) = '\0';
        return true;
    }
};

// Message when a finished command would not fit in the CommandBuffer.
inline constexpr std::string_view command_too_long_message = "the command line is too long for the gui\n";

// What a command line is built for besides the settings and the pass: the encoder's forms and, for the current
// forms, the job's own folder, where the first pass of three writes frameno.avi and the passes keep their log.
struct CommandContext {
    EncoderForms forms = EncoderForms::classic;
    std::string job_folder;
    // A chunk of a split job: the picture comes as raw frames on standard input, and the chunk has no sound.
    bool frames_from_pipe = false;
    // The ffmpeg a muxed job's mux step runs, and how far it moves the source's sound against the picture.
    std::string ffmpeg = "ffmpeg";
    double sound_offset_s = 0;
    // A job whose picture comes through ffmpeg's pipe (takes_picture_pipe): the decode command the encoder's
    // line follows, after a "|" (picture_decode_command).
    std::string picture_decode = {};
    // The encoder's subtitle options (encoder_subtitle_options), each with its space after it.
    std::string subtitle_options = {};
    // A range's sound as the mux step opens the source for it (range_sound_input); empty: the source's whole sound.
    std::string sound_input = {};
};

// The temporary file the first pass of a three-pass job writes: by its bare name in the encoder's working folder
// (classic forms), or in the job's folder.
inline constexpr std::string_view temporary_file_name = "frameno.avi";
std::string temporary_file_path(const CommandContext& context);
// Where a multi-pass lavc (or H.264) job keeps its two-pass log with the current forms.
std::string pass_log_path(const CommandContext& context);
// Where a muxed job's encoder passes write the picture: in the job's folder.
std::string picture_file_path(const CommandContext& context);

// The source path as the encoder is to get it. The encoder takes a path for a URL or a stream when it holds "://"
// anywhere, or begins with a scheme ("http:", "dvd:", "ftp:", any lower-case one before the first "/"; a volume name
// such as "Work:" is no scheme). Such a local file is written with "./" in front and its runs of "/" as one, the same
// file to the system and no URL to the encoder; every other path stays as it is.
std::string local_source_path(const std::string& path);

// passes_left: 0 single pass; 3 first of three; 2 first of two or second of three; 1 last of a multi-pass job.
// Writes the command text into `command` and returns true, or writes one failure line to `messages` and returns
// false (the buffer then holds nothing to use). Text fields are written for /bin/sh: a value of characters the
// shell takes literally stands as it is, anything else is quoted so the encoder receives the text as held.
// The builder does not refuse what the encoder cannot run (job_checks.h does that before the first pass).
bool build_command_line(const EncodeSettings& settings, int8_t passes_left, const CommandContext& context,
                        CommandBuffer& command, MessageSink& messages);
// The command text itself, without the buffer's limit (a split job's scripts hold many); nothing after writing the
// failure line.
std::optional<std::string> command_text(const EncodeSettings& settings, int8_t passes_left,
                                        const CommandContext& context, MessageSink& messages);
// The same, with the classic forms.
bool build_command_line(const EncodeSettings& settings, int8_t passes_left, CommandBuffer& command,
                        MessageSink& messages);

}  // namespace kovrel::core
