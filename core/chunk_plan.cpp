#include "core/chunk_plan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

#include "core/job_outcome.h"
#include "core/passes.h"
#include "core/shell_quote.h"

namespace kovrel::core {

namespace {

// The key=value fields of one line of ffprobe's compact output, after its section name.
std::map<std::string_view, std::string_view> fields_of(std::string_view line) {
    std::map<std::string_view, std::string_view> fields;
    size_t at = line.find('|');
    while (at != std::string_view::npos) {
        const size_t next = line.find('|', at + 1);
        const std::string_view field = line.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
        if (const size_t equals = field.find('='); equals != std::string_view::npos) {
            fields.emplace(field.substr(0, equals), field.substr(equals + 1));
        }
        at = next;
    }
    return fields;
}

bool read_long(std::string_view text, long& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool read_double(std::string_view text, double& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// The same rate within a tenth of a percent: a muxer's rounding, not a rate that varies.
bool same_rate(const FrameRate& a, const FrameRate& b) {
    const double x = a.per_second();
    return std::abs(x - b.per_second()) <= 0.001 * x;
}

// Seconds as ffmpeg reads them, whatever the locale.
std::string seconds_text(double seconds) {
    char text[32] = {};
    const auto [end, error] = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 6);
    return error == std::errc() ? std::string(text, end) : std::string("0");
}

std::string two_digits(size_t number) {
    char text[24] = {};
    std::snprintf(text, sizeof text, "%02zu", number);
    return text;
}

// One thread a decoder: the chunks side by side already fill the cores.
std::string ffmpeg_decode(const ChunkJob& job, const ChunkSpan& span) {
    std::string cmd = shell_double_quoted(job.ffmpeg) + " -nostdin -v error -threads 1 -copyts";
    if (span.seek_s > 0) {
        cmd += " -ss " + seconds_text(span.seek_s);
    }
    cmd += " -i " + shell_double_quoted(ffmpeg_input(job.settings.srcfile)) + " -map 0:v:0";
    if (span.trim_s) {
        cmd += " -vf trim=start=" + seconds_text(*span.trim_s);
    }
    if (span.frames > 0) {
        cmd += " -frames:v " + std::to_string(span.frames);
    }
    // Every frame as it comes, in the picture format the encoder's raw input takes.
    return cmd + " -fps_mode passthrough -pix_fmt yuv420p -f yuv4mpegpipe -";
}

// What follows a program in a part's script: when it fails, the line that says so is added to the part's failure
// file.
std::string failure_kept(const ChunkJob& job, size_t part, std::string_view program) {
    return " || echo \"" + status_failure(program, StatusSeen::ended, "$?") + "\" >>" +
           shell_quoted_path(part_failure(job, part));
}

// The part's command in the background, its output in its log; a failure leaves a line in the part's folder.
std::string background(const ChunkJob& job, size_t part, const std::string& command) {
    return "( " + command + failure_kept(job, part, "the encoder") + " ) >" + shell_quoted_path(part_log(job, part)) +
           " 2>&1 &\n";
}

std::optional<std::string> chunk_line(const ChunkJob& job, size_t chunk, long pass, MessageSink& messages) {
    EncodeSettings settings = job.settings;
    settings.destfile = part_file(job, chunk);
    const CommandContext context{job.context.forms, part_folder(job, chunk), true};
    const int8_t passes_left = builder_passes_left(pass_plan(job.settings.autopass).at(static_cast<size_t>(pass - 1)));
    const std::optional<std::string> encoder = command_text(settings, passes_left, context, messages);
    if (!encoder) {
        return std::nullopt;
    }
    // The decoder's failure is kept too: the encoder would end well on the frames it did get.
    const std::string decoder =
        "{ " + ffmpeg_decode(job, job.spans.at(chunk)) + failure_kept(job, chunk, "the decoder") + "; } | " + *encoder;
    return background(job, chunk, decoder);
}

std::optional<std::string> audio_line(const ChunkJob& job, MessageSink& messages) {
    const size_t part = job.spans.size();
    const CommandContext context{job.context.forms, part_folder(job, part), false};
    const std::optional<std::string> encoder =
        command_text(job.settings, builder_passes_left(pass_plan(passes::three).front()), context, messages);
    return encoder ? std::optional(background(job, part, *encoder)) : std::nullopt;
}

// What the console shows as a part starts: "chunk 2 of 3: frames 100 to 199", "the audio of the whole source".
std::string part_line(const ChunkJob& job, size_t part) {
    if (is_audio_part(job, part)) {
        return "the audio of the whole source";
    }
    const ChunkSpan& span = job.spans.at(part);
    const std::string last = span.frames > 0 ? std::to_string(span.first + span.frames - 1) : std::string("the end");
    return part_name(job, part) + ": frames " + std::to_string(span.first) + " to " + last;
}

// The chunks joined in order, as ffmpeg's concat list names them, and the audio put in, in one step with
// everything copied; always an AVI file, whatever the destination's name.
std::string join_line(const ChunkJob& job) {
    std::string line = shell_double_quoted(job.ffmpeg) + " -nostdin -v error -f concat -safe 0 -i " +
                       shell_double_quoted(ffmpeg_input(chunk_list_path(job)));
    if (job.source.has_audio) {
        line += " -i " + shell_double_quoted(ffmpeg_input(part_file(job, job.spans.size()))) + " -map 0:v -map 1:a";
    }
    return line + " -c copy -f avi -y " + shell_double_quoted(ffmpeg_input(job.settings.destfile)) + "\n";
}

}  // namespace

double FrameRate::per_second() const {
    return static_cast<double>(num) / static_cast<double>(den);
}

std::optional<FrameRate> parse_frame_rate(std::string_view text) {
    const size_t slash = text.find('/');
    FrameRate rate;
    if (slash == std::string_view::npos || !read_long(text.substr(0, slash), rate.num) ||
        !read_long(text.substr(slash + 1), rate.den) || rate.num <= 0 || rate.den <= 0) {
        return std::nullopt;
    }
    return rate;
}

double frame_seconds(const SourceFrames& source) {
    return static_cast<double>(source.rate_den) / static_cast<double>(source.rate_num);
}

std::string ffmpeg_input(const std::string& path) {
    return "file:" + path;
}

std::vector<std::string> source_probe_arguments() {
    return {"-v",
            "error",
            "-show_entries",
            "stream=index,codec_type,r_frame_rate,avg_frame_rate,start_time:packet=stream_index,flags",
            "-of",
            "compact"};
}

std::variant<SourceFrames, std::string> parse_source_frames(std::string_view answer) {
    // Bounds on what ffprobe may claim, so that an answer that is not a real file's (a hostile ffprobe earlier in
    // PATH) makes the job run whole rather than split on numbers no source has, or fill the memory.
    constexpr long most_packets = 24L * 3600 * 240;  // a day's film at 240 frames a second
    constexpr long most_streams = 1024;
    constexpr double most_start_s = 24.0 * 3600;
    constexpr long most_rate_term = 1000L * 1000 * 1000;
    constexpr double least_per_second = 0.01;
    constexpr double most_per_second = 1000;
    struct Stream {
        std::optional<FrameRate> rate;
        std::optional<FrameRate> average;
        double start_s = 0;
    };
    std::optional<long> video;
    std::map<long, Stream> videos;
    bool has_audio = false;
    std::map<long, std::vector<bool>> keyframes;  // per stream, each packet's keyframe flag
    long packets_read = 0;
    while (!answer.empty()) {
        const size_t end = answer.find('\n');
        const std::string_view line = answer.substr(0, end);
        answer = end == std::string_view::npos ? std::string_view() : answer.substr(end + 1);
        auto fields = fields_of(line);
        long index = 0;
        const bool packet = line.starts_with("packet|") && read_long(fields["stream_index"], index);
        const bool stream_line = !packet && line.starts_with("stream|") && read_long(fields["index"], index);
        if ((packet || stream_line) && (index < 0 || index >= most_streams)) {
            return std::string("ffprobe's answer names a stream out of range");
        }
        if (packet && ++packets_read > most_packets) {
            return std::string("ffprobe's answer holds more packets than a day's film");
        }
        if (packet) {
            keyframes[index].push_back(fields["flags"].starts_with('K'));
        } else if (stream_line) {
            if (fields["codec_type"] == "audio") {
                has_audio = true;
            } else if (fields["codec_type"] == "video") {
                Stream stream{parse_frame_rate(fields["r_frame_rate"]), parse_frame_rate(fields["avg_frame_rate"]), 0};
                read_double(fields["start_time"], stream.start_s);
                videos[index] = stream;
                video = video ? std::min(*video, index) : index;
            }
        }
    }
    if (!video) {
        return std::string("the source has no video");
    }
    const Stream& stream = videos[*video];
    if (!stream.rate || !stream.average) {
        return std::string("the source's frame rate cannot be read");
    }
    const auto rate_in_range = [&](const FrameRate& rate) {
        return rate.num <= most_rate_term && rate.den <= most_rate_term && rate.per_second() >= least_per_second &&
               rate.per_second() <= most_per_second;
    };
    if (!rate_in_range(*stream.rate) || !rate_in_range(*stream.average)) {
        return std::string("the source's frame rate is out of range");
    }
    if (!same_rate(*stream.rate, *stream.average)) {
        return std::string("the source's frame rate varies");
    }
    if (std::abs(stream.start_s) > most_start_s) {
        return std::string("the source's start time is out of range");
    }
    const std::vector<bool>& packets = keyframes[*video];
    SourceFrames source;
    source.frames = static_cast<long>(packets.size());
    source.rate_num = stream.rate->num;
    source.rate_den = stream.rate->den;
    source.start_s = stream.start_s;
    source.has_audio = has_audio;
    if (source.frames < 2) {
        return std::string("the source's frames cannot be counted");
    }
    std::optional<long> last_key;
    long longest = 0;
    for (long at = 0; at < source.frames; ++at) {
        if (packets[static_cast<size_t>(at)]) {
            longest = std::max(longest, last_key ? at - *last_key : 0);
            last_key = at;
        }
    }
    if (!last_key) {
        return std::string("the source has no keyframe");
    }
    longest = std::max(longest, source.frames - *last_key);
    source.longest_gop_s = static_cast<double>(longest) * frame_seconds(source);
    return source;
}

int auto_chunks(const SourceFrames& source, int cores, bool two_pass) {
    const double seconds = static_cast<double>(source.frames) * frame_seconds(source);
    const double by_length = std::floor(seconds / (two_pass ? min_two_pass_chunk_seconds : min_chunk_seconds));
    return static_cast<int>(std::max(1.0, std::min({static_cast<double>(cores), double{max_chunks}, by_length})));
}

std::optional<std::string> split_refusal(const EncodeSettings& settings, EncoderForms forms) {
    if (!rules_of(forms).job_folder) {
        return "the encoder takes the classic forms";
    }
    if (settings.source_type != source::video_file) {
        return "only a video file is split";
    }
    if (settings.autopass == passes::three) {
        return "a three-pass job is not split";
    }
    if (!uses_lavc(settings.video_codec)) {
        return "only a lavc video codec is split";
    }
    return std::nullopt;
}

std::vector<ChunkSpan> chunk_spans(const SourceFrames& source, int chunks) {
    const long count = std::clamp(static_cast<long>(chunks), 1L, std::max(source.frames, 1L));
    const double frame_s = frame_seconds(source);
    // Asked to seek early enough, ffmpeg lands on a keyframe before the chunk's first frame wherever it lands, and
    // everything up to that frame is decoded and trimmed away.
    const double early_s = source.longest_gop_s + seek_margin_s;
    std::vector<ChunkSpan> spans;
    for (long at = 0; at < count; ++at) {
        ChunkSpan span;
        span.first = static_cast<long>(static_cast<long long>(source.frames) * at / count);
        const long next = static_cast<long>(static_cast<long long>(source.frames) * (at + 1) / count);
        span.frames = at + 1 == count ? 0 : next - span.first;
        if (at > 0) {
            const double from_start_s = static_cast<double>(span.first) * frame_s;
            span.seek_s = std::max(0.0, from_start_s - early_s);
            span.trim_s = source.start_s + from_start_s - frame_s / 2;
        }
        spans.push_back(span);
    }
    return spans;
}

size_t part_count(const ChunkJob& job) {
    return job.spans.size() + (job.source.has_audio ? 1 : 0);
}

bool is_audio_part(const ChunkJob& job, size_t part) {
    return part == job.spans.size();
}

std::string part_folder(const ChunkJob& job, size_t part) {
    return job.context.job_folder + (is_audio_part(job, part) ? "/audio" : "/chunk-" + two_digits(part + 1));
}

std::string part_file(const ChunkJob& job, size_t part) {
    return part_folder(job, part) + (is_audio_part(job, part) ? "/" + std::string(temporary_file_name) : "/chunk.avi");
}

std::string part_log(const ChunkJob& job, size_t part) {
    return part_folder(job, part) + "/log";
}

std::string part_failure(const ChunkJob& job, size_t part) {
    return part_folder(job, part) + "/failed";
}

std::string part_name(const ChunkJob& job, size_t part) {
    if (is_audio_part(job, part)) {
        return "the audio";
    }
    return "chunk " + std::to_string(part + 1) + " of " + std::to_string(job.spans.size());
}

std::string chunk_list_path(const ChunkJob& job) {
    return job.context.job_folder + "/chunks.txt";
}

std::string chunk_list(const ChunkJob& job) {
    std::string list;
    for (size_t chunk = 0; chunk < job.spans.size(); ++chunk) {
        // The list reads quotes as the shell does.
        list += "file " + shell_single_quoted(part_file(job, chunk)) + "\n";
    }
    return list;
}

std::string pass_script_path(const ChunkJob& job, long pass) {
    return job.context.job_folder + "/pass-" + std::to_string(pass) + ".sh";
}

std::optional<std::string> pass_script(const ChunkJob& job, long pass, MessageSink& messages) {
    const long count = pass_count(job.settings.autopass);
    const size_t parts = pass == 1 ? part_count(job) : job.spans.size();  // the audio is encoded in the first
    std::string script = "# pass " + std::to_string(pass) + " of " + std::to_string(count) + " of a job in " +
                         std::to_string(job.spans.size()) + " chunks\n";
    if (pass == 1) {
        script += "mkdir";
        for (size_t part = 0; part < parts; ++part) {
            script += " " + shell_quoted_path(part_folder(job, part));
        }
        script += " || exit 1\n";
    }
    for (size_t part = 0; part < parts; ++part) {
        const std::optional<std::string> line =
            is_audio_part(job, part) ? audio_line(job, messages) : chunk_line(job, part, pass, messages);
        if (!line) {
            return std::nullopt;
        }
        script += "echo \"" + part_line(job, part) + "\"\n" + *line;
    }
    script += "wait\n";
    for (size_t part = 0; part < parts; ++part) {
        script += "[ ! -e " + shell_quoted_path(part_failure(job, part)) + " ] || exit 1\n";
    }
    if (pass == count) {
        script += "echo \"joining the chunks\"\n" + join_line(job);
    }
    return script;
}

}  // namespace kovrel::core
