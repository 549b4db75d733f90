#include "core/chunk_plan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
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
    // Both ends by time, not by a count of frames from the first: a count would miss a decoder's times that are
    // all a frame later than the frames' places, and the chunks would overlap by a frame.
    std::string trim;
    if (span.trim_s) {
        trim = "start=" + seconds_text(*span.trim_s);
    }
    if (span.end_s) {
        trim += (trim.empty() ? "end=" : ":end=") + seconds_text(*span.end_s);
    }
    if (!trim.empty()) {
        cmd += " -vf trim=" + trim;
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

// The frames of a chunk: the last runs to the end of the source.
long chunk_frames(const ChunkJob& job, size_t chunk) {
    const ChunkSpan& span = job.spans.at(chunk);
    return span.frames > 0 ? span.frames : job.source.frames - span.first;
}

// The bits a second of a vbitrate value, as the encoder reads it: kbit/s up to 16000, bits/s above.
double vbitrate_bits(int32_t value) {
    return value > 16000 ? value : value * 1000.0;
}

std::optional<std::string> chunk_line(const ChunkJob& job, size_t chunk, long pass, MessageSink& messages,
                                      const std::vector<int32_t>& vbitrates) {
    EncodeSettings settings = job.settings;
    settings.destfile = part_file(job, chunk);
    if (chunk < vbitrates.size()) {
        settings.vbitrate = vbitrates[chunk];
        settings.vbitrate_enabled = true;
    }
    if (pass > 1 && shares_bits(job.settings)) {
        settings.vratetol = chunk_vratetol(job, chunk);
        settings.vratetol_enabled = true;
    }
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
// everything copied; always an AVI file, whatever the destination's name. It starts with the chunks, in the
// background, and waits for them on its progress, which ffmpeg opens before anything else: the FIFO's reader, once
// the chunks are done, lets it go on, its start-up (a tenth of a second and more of linking) already behind it.
std::string join_line(const ChunkJob& job) {
    std::string line = shell_double_quoted(job.ffmpeg) + " -nostdin -v error -nostats -progress " +
                       shell_double_quoted(ffmpeg_input(join_gate_path(job))) + " -f concat -safe 0 -i " +
                       shell_double_quoted(ffmpeg_input(chunk_list_path(job)));
    if (job.source.has_audio) {
        line += " -i " + shell_double_quoted(ffmpeg_input(part_file(job, job.spans.size()))) + " -map 0:v -map 1:a";
    }
    return line + " -c copy -f avi -y " + shell_double_quoted(ffmpeg_input(job.settings.destfile)) + " &\njoin=$!\n";
}

// After the chunks, the join let go on; the pass ends as it does. A join that ended before it opened its progress
// (it could not start) leaves the FIFO's reader waiting for it: that is ended.
std::string join_release(const ChunkJob& job) {
    return "echo \"joining the chunks\"\n"
           "cat " +
           shell_quoted_path(join_gate_path(job)) +
           " >/dev/null &\n"
           "gate=$!\n"
           "wait $join\n"
           "joined=$?\n"
           "[ $joined -eq 0 ] || kill $gate 2>/dev/null\n"
           "wait $gate\n"
           "exit $joined\n";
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
    // Written through ffprobe's own output file, in blocks of 32 KB: to its standard output it writes a line at a
    // time, a write and a wake-up of the reader for each packet of the source (40000 for ten minutes of MPEG-2).
    return {
        "-v",
        "error",
        "-o",
        "pipe:1",
        "-show_entries",
        "stream=index,codec_type,r_frame_rate,avg_frame_rate,time_base,start_time:packet=stream_index,pts,dts,flags",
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
        std::optional<FrameRate> time_base;  // read as a fraction, as a rate is
        std::optional<double> start_s;
    };
    // A packet's time in its stream's time base: its presentation time, or where the file keeps none (AVI, whose
    // packets are in the order of decoding, one a frame's place), its decoding time.
    struct Packet {
        bool keyframe = false;
        std::optional<long> time;  // when it is shown, else when it is decoded
        std::optional<long> dts;
    };
    std::optional<long> video;
    std::map<long, Stream> videos;
    bool has_audio = false;
    std::map<long, std::vector<Packet>> packets_of;  // per stream, in the file's order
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
            Packet read{fields["flags"].starts_with('K'), std::nullopt, std::nullopt};
            long time = 0;
            if (read_long(fields["dts"], time)) {
                read.dts = time;
            }
            if (read_long(fields["pts"], time)) {
                read.time = time;
            } else {
                read.time = read.dts;
            }
            packets_of[index].push_back(read);
        } else if (stream_line) {
            if (fields["codec_type"] == "audio") {
                has_audio = true;
            } else if (fields["codec_type"] == "video") {
                Stream stream{parse_frame_rate(fields["r_frame_rate"]), parse_frame_rate(fields["avg_frame_rate"]),
                              parse_frame_rate(fields["time_base"]), std::nullopt};
                if (double start_s = 0; read_double(fields["start_time"], start_s)) {
                    stream.start_s = start_s;
                }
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
    if (stream.start_s && std::abs(*stream.start_s) > most_start_s) {
        return std::string("the source's start time is out of range");
    }
    const std::vector<Packet>& packets = packets_of[*video];
    SourceFrames source;
    source.frames = static_cast<long>(packets.size());
    source.rate_num = stream.rate->num;
    source.rate_den = stream.rate->den;
    source.has_audio = has_audio;
    if (source.frames < 2) {
        return std::string("the source's frames cannot be counted");
    }
    std::optional<long> last_key;
    long longest = 0;
    for (long at = 0; at < source.frames; ++at) {
        if (packets[static_cast<size_t>(at)].keyframe) {
            longest = std::max(longest, last_key ? at - *last_key : 0);
            last_key = at;
        }
    }
    if (!last_key) {
        return std::string("the source has no keyframe");
    }
    longest = std::max(longest, source.frames - *last_key);
    source.longest_gop_s = static_cast<double>(longest) * frame_seconds(source);
    if (!stream.time_base || stream.time_base->num > most_rate_term || stream.time_base->den > most_rate_term) {
        return std::string("the source's time base cannot be read");
    }
    const auto seconds = [&](long time) {
        return static_cast<double>(time) * static_cast<double>(stream.time_base->num) /
               static_cast<double>(stream.time_base->den);
    };
    std::vector<double> times_s;
    std::vector<double> decoded_s;
    times_s.reserve(packets.size());
    for (const Packet& packet : packets) {
        if (!packet.time) {
            return std::string("the source's frames carry no times");
        }
        times_s.push_back(seconds(*packet.time));
        if (packet.dts) {
            decoded_s.push_back(seconds(*packet.dts));
        }
    }
    // Without a start time of the stream's own, the first frame shown starts it.
    source.start_s = stream.start_s.value_or(*std::min_element(times_s.begin(), times_s.end()));
    if (std::abs(source.start_s) > most_start_s) {
        return std::string("the source's start time is out of range");
    }
    if (std::optional<std::string> uneven = frame_spacing(std::move(times_s), source.start_s, frame_seconds(source))) {
        // MPEG-PS carries the time a frame is shown for only some of its frames, and ffprobe guesses the others,
        // a B-frame's at times wrongly; the times they are decoded at, one for every frame, still say whether the
        // frames are evenly spaced. A frame dropped or shown early shows in both.
        const bool every_decoded = decoded_s.size() == packets.size();
        const double first_decoded_s = every_decoded ? *std::min_element(decoded_s.begin(), decoded_s.end()) : 0;
        if (!every_decoded || frame_spacing(std::move(decoded_s), first_decoded_s, frame_seconds(source))) {
            return *uneven;
        }
    }
    return source;
}

std::optional<std::string> frame_spacing(std::vector<double> times_s, double start_s, double frame_s) {
    std::sort(times_s.begin(), times_s.end());
    for (size_t at = 0; at < times_s.size(); ++at) {
        const double off_s = times_s[at] - (start_s + static_cast<double>(at) * frame_s);
        // NaN is off its place too.
        if (!(std::abs(off_s) < frame_s / 2)) {
            char amount[32] = {};
            std::snprintf(amount, sizeof amount, std::abs(off_s) < 0.01 ? "%.3f" : "%.2f", std::abs(off_s));
            return "the source's frames are not evenly spaced (frame " + std::to_string(at) + " is " + amount +
                   (off_s > 0 ? " s late)" : " s early)");
        }
    }
    return std::nullopt;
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
            spans.back().end_s = span.trim_s;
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

std::string join_gate_path(const ChunkJob& job) {
    return job.context.job_folder + "/join-progress";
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

std::optional<std::string> pass_script(const ChunkJob& job, long pass, MessageSink& messages,
                                       const std::vector<int32_t>& chunk_vbitrates) {
    const long count = pass_count(job.settings.autopass);
    const bool joins = pass == count;
    const size_t parts = pass == 1 ? part_count(job) : job.spans.size();  // the audio is encoded in the first
    std::string script = "# pass " + std::to_string(pass) + " of " + std::to_string(count) + " of a job in " +
                         std::to_string(job.spans.size()) + " chunks\n";
    if (pass > 1 && shares_bits(job.settings)) {
        script += "# each chunk's vbitrate: its share of the job's bits, set from pass 1 as this pass starts\n";
    }
    if (pass == 1) {
        script += "mkdir";
        for (size_t part = 0; part < parts; ++part) {
            script += " " + shell_quoted_path(part_folder(job, part));
        }
        script += " || exit 1\n";
    }
    if (joins) {
        script += "# the join starts now, and waits on its progress until the chunks are done\nmkfifo " +
                  shell_quoted_path(join_gate_path(job)) + " || exit 1\n" + join_line(job);
    }
    for (size_t part = 0; part < parts; ++part) {
        const std::optional<std::string> line = is_audio_part(job, part)
                                                    ? audio_line(job, messages)
                                                    : chunk_line(job, part, pass, messages, chunk_vbitrates);
        if (!line) {
            return std::nullopt;
        }
        script += "echo \"" + part_line(job, part) + "\"\n" + *line;
        if (joins) {
            script += part == 0 ? "parts=$!\n" : "parts=\"$parts $!\"\n";
        }
    }
    // The join waits too, for the parts: only theirs is waited for.
    script += joins ? "wait $parts\n" : "wait\n";
    for (size_t part = 0; part < parts; ++part) {
        script += "[ ! -e " + shell_quoted_path(part_failure(job, part)) + " ] || " +
                  (joins ? "{ kill $join; exit 1; }\n" : "exit 1\n");
    }
    if (joins) {
        script += join_release(job);
    }
    return script;
}

std::vector<FirstPassFrame> parse_pass_log(std::string_view log) {
    // The log's quantiser is the encoder's lambda: 118 a step of the quantiser.
    constexpr double lambda_per_qscale = 118;
    std::vector<FirstPassFrame> frames;
    while (!log.empty()) {
        const size_t end = log.find('\n');
        std::string_view line = log.substr(0, end);
        log = end == std::string_view::npos ? std::string_view() : log.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.remove_suffix(1);
        }
        if (!line.starts_with("in:") || !line.ends_with(';')) {
            continue;  // a line the encoder had not finished writing, or none of a frame
        }
        line.remove_suffix(1);
        std::map<std::string_view, double> values;
        for (size_t at = 0; at < line.size();) {
            const size_t next = std::min(line.find(' ', at), line.size());
            const std::string_view field = line.substr(at, next - at);
            double value = 0;
            if (const size_t colon = field.find(':');
                colon != std::string_view::npos && read_double(field.substr(colon + 1), value) && value >= 0) {
                values[field.substr(0, colon)] = value;
            }
            at = next + 1;
        }
        const auto has = [&](std::string_view key) { return values.contains(key); };
        if (!has("q") || !has("itex") || !has("ptex") || !has("mv") || !has("misc") || values["q"] <= 0) {
            continue;
        }
        frames.push_back({values["itex"] + values["ptex"], values["mv"] + values["misc"],
                          values["q"] / lambda_per_qscale, values["type"] == 1});
    }
    return frames;
}

RateControl rate_control(const EncodeSettings& settings) {
    RateControl control;
    if (settings.vqmin_enabled && settings.vqmin > 0) {
        control.qmin = settings.vqmin;
    }
    if (settings.vqmax_enabled && settings.vqmax > 0) {
        control.qmax = settings.vqmax;
    }
    double qcomp = 0;
    if (settings.vqcomp_enabled && read_double(settings.vqcomp, qcomp) && qcomp >= 0 && qcomp <= 1) {
        control.qcomp = qcomp;
    }
    double factor = 0;
    if (settings.vi_qfactor_enabled && read_double(settings.vi_qfactor, factor) && factor > 0) {
        control.i_factor = factor;
    }
    double offset = 0;
    if (settings.vi_qoffset_enabled && read_double(settings.vi_qoffset, offset)) {
        control.i_offset = offset;
    }
    if (settings.vqdiff_enabled && settings.vqdiff > 0) {
        control.qdiff = settings.vqdiff;
    }
    return control;
}

std::vector<double> chunk_bits(const std::vector<std::vector<FirstPassFrame>>& chunks, double job_bits,
                               const RateControl& control) {
    const double qmin = std::max(control.qmin, 1.0);
    const double qmax = std::max(control.qmax, qmin);
    const double qcomp = std::clamp(control.qcomp, 0.0, 1.0);
    // Each frame's bits at quantiser 1, and what the rate control makes of them before the rate.
    struct Frame {
        size_t chunk;
        double at_one;
        double weight;
        double other;
        bool intra;
        size_t before;  // a keyframe: the frame whose quantiser it follows; else itself
    };
    std::vector<Frame> frames;
    double lowest_rate = 0;
    double highest_rate = 0;
    size_t frame_count = 0;
    for (size_t chunk = 0; chunk < chunks.size(); ++chunk) {
        std::optional<size_t> last_inter;
        std::vector<size_t> leading;  // keyframes before the chunk's first other frame
        for (const FirstPassFrame& frame : chunks[chunk]) {
            const double at_one = frame.texture_bits * frame.qscale;
            const double weight = at_one > 0 ? std::pow(at_one, qcomp) : 0;
            const size_t at = frames.size();
            frames.push_back({chunk, at_one, weight, frame.other_bits, frame.intra, last_inter.value_or(at)});
            if (!frame.intra) {
                last_inter = at;
                for (const size_t key : leading) {
                    frames[key].before = at;
                }
                leading.clear();
            } else if (!last_inter) {
                leading.push_back(at);
            }
            ++frame_count;
            if (weight > 0) {
                // Below the lowest rate every frame is at qmax, above the highest every frame at qmin.
                const double low = at_one / qmax / weight;
                const double high = at_one / qmin / weight;
                lowest_rate = lowest_rate > 0 ? std::min(lowest_rate, low) : low;
                highest_rate = std::max(highest_rate, high);
            }
        }
    }
    // A frame's quantiser at a rate, before a keyframe's follows another's.
    const auto own_qscale = [&](const Frame& frame, double rate) {
        const double texture = rate * frame.weight;
        return texture > 0 && frame.at_one > 0 ? std::clamp(frame.at_one / texture, qmin, qmax) : qmin;
    };
    const auto spent = [&](double rate) {
        std::vector<double> bits(chunks.size(), 0.0);
        for (const Frame& frame : frames) {
            double qscale = own_qscale(frame, rate);
            if (frame.intra && !frames[frame.before].intra) {
                qscale = std::clamp(own_qscale(frames[frame.before], rate) * control.i_factor + control.i_offset, qmin,
                                    qmax);
            }
            bits[frame.chunk] += frame.at_one / qscale + frame.other;
        }
        return bits;
    };
    const auto total = [](const std::vector<double>& bits) {
        double sum = 0;
        for (const double b : bits) {
            sum += b;
        }
        return sum;
    };
    std::vector<double> bits(chunks.size(), 0.0);
    if (highest_rate > 0) {
        // The bits spent grow with the rate: halve the range between the two, by ratio.
        double low = lowest_rate;
        double high = highest_rate;
        for (int step = 0; step < 200 && high > low * (1 + 1e-12); ++step) {
            const double rate = std::sqrt(low * high);
            (total(spent(rate)) < job_bits ? low : high) = rate;
        }
        bits = spent(std::sqrt(low * high));
    } else {
        for (const Frame& frame : frames) {
            bits[frame.chunk] += frame.other;
        }
    }
    const double sum = total(bits);
    for (size_t chunk = 0; chunk < chunks.size(); ++chunk) {
        if (sum > 0) {
            bits[chunk] *= job_bits / sum;
        } else if (frame_count > 0) {
            bits[chunk] = job_bits * static_cast<double>(chunks[chunk].size()) / static_cast<double>(frame_count);
        }
    }
    return bits;
}

double squeezed_bits(const std::vector<FirstPassFrame>& frames, const RateControl& control) {
    // The encoder smooths each frame's quantiser with its neighbours' a little (vqblur).
    constexpr double margin = 1.05;
    const double qmin = std::max(control.qmin, 1.0);
    const double qmax = std::max(control.qmax, qmin);
    const double key_low = std::clamp(qmin * control.i_factor + control.i_offset, 1.0, qmin);
    const double key_high = std::clamp(qmax * control.i_factor + control.i_offset, key_low, qmax);
    // How many frames it takes the quantiser to climb from qmin to qmax.
    const auto reach = static_cast<size_t>(std::ceil((qmax - qmin) / std::max(control.qdiff, 1.0)));
    // A frame without picture keeps its quantiser (the encoder plans each frame's bits as its share of the rate
    // plus one, and one bit is all such a frame's picture takes), and holds the frames near it; the encoder starts
    // the chunk from its last frame's quantiser, so a last frame that keeps its own holds the first frames too.
    const auto stuck = [&](const FirstPassFrame& frame) { return frame.qscale * (frame.texture_bits + 1) < qmax; };
    std::vector<bool> held(frames.size(), false);
    const auto hold = [&](size_t from, size_t to) {
        std::fill(held.begin() + static_cast<long>(from), held.begin() + static_cast<long>(std::min(to, held.size())),
                  true);
    };
    for (size_t at = 0; at < frames.size(); ++at) {
        if (stuck(frames[at])) {
            hold(at > reach ? at - reach : 0, at + reach + 1);
        }
    }
    if (!frames.empty() && stuck(frames.back())) {
        hold(0, reach);
    }
    double bits = 0;
    for (size_t at = 0; at < frames.size(); ++at) {
        const FirstPassFrame& frame = frames[at];
        const double qscale = frame.intra ? (held[at] ? key_low : key_high) : (held[at] ? qmin : qmax);
        bits += (frame.texture_bits + 1) * frame.qscale / qscale + frame.other_bits;
    }
    return bits * margin;
}

int32_t vbitrate_value(double bits_per_second) {
    constexpr double largest_kbits = 16000;
    constexpr double most_bits = 24000000;
    constexpr double least_kbits = 4;
    if (!(bits_per_second > 0)) {
        return static_cast<int32_t>(least_kbits);
    }
    const double bits = std::round(std::min(bits_per_second, most_bits));
    if (bits > largest_kbits) {
        return static_cast<int32_t>(bits);
    }
    return static_cast<int32_t>(std::max(least_kbits, std::round(bits / 1000)));
}

bool shares_bits(const EncodeSettings& settings) {
    return settings.autopass == passes::two && uses_lavc(settings.video_codec) && settings.vbitrate_enabled &&
           !settings.vqscale_enabled && settings.vbitrate > 0;
}

std::vector<int32_t> second_pass_vbitrates(const ChunkJob& job, const std::vector<std::vector<FirstPassFrame>>& logs) {
    if (!shares_bits(job.settings) || logs.size() != job.spans.size() || job.source.frames <= 0) {
        return {};
    }
    const size_t chunks = job.spans.size();
    std::vector<double> seconds;
    double all_seconds = 0;
    for (size_t chunk = 0; chunk < chunks; ++chunk) {
        const long frames = chunk_frames(job, chunk);
        if (logs[chunk].empty() || frames <= 0) {
            return {};
        }
        seconds.push_back(static_cast<double>(frames) * frame_seconds(job.source));
        all_seconds += seconds.back();
    }
    const double job_rate = vbitrate_bits(job.settings.vbitrate);
    const RateControl control = rate_control(job.settings);
    // A chunk whose share is under what it can be squeezed to is held there, and the others share the rest; never
    // above what the job's bitrate gives it, which the chunk took before its share was its own.
    std::vector<double> floors;
    for (size_t chunk = 0; chunk < chunks; ++chunk) {
        floors.push_back(std::min(squeezed_bits(logs[chunk], control), job_rate * seconds[chunk]));
    }
    std::vector<bool> held(chunks, false);
    std::vector<double> bits(chunks, 0.0);
    for (bool more = true; more;) {
        std::vector<std::vector<FirstPassFrame>> free_logs;
        double free_bits = job_rate * all_seconds;
        for (size_t chunk = 0; chunk < chunks; ++chunk) {
            if (held[chunk]) {
                free_bits -= floors[chunk];
            } else {
                free_logs.push_back(logs[chunk]);
            }
        }
        const std::vector<double> shared = chunk_bits(free_logs, std::max(free_bits, 0.0), control);
        more = false;
        for (size_t chunk = 0, at = 0; chunk < chunks; ++chunk) {
            if (held[chunk]) {
                bits[chunk] = floors[chunk];
                continue;
            }
            bits[chunk] = shared[at++];
            if (bits[chunk] < floors[chunk]) {
                held[chunk] = more = true;
            }
        }
    }
    std::vector<int32_t> vbitrates;
    for (size_t chunk = 0; chunk < chunks; ++chunk) {
        const double rate = bits[chunk] / seconds[chunk];
        int32_t value = vbitrate_value(rate);
        // Rounded down, a chunk held at its floor would be under it again.
        if (held[chunk] && vbitrate_bits(value) < rate) {
            value = value < 16 ? value + 1 : std::max(value + 1, int32_t{16001});
        }
        vbitrates.push_back(value);
    }
    return vbitrates;
}

int32_t chunk_vratetol(const ChunkJob& job, size_t chunk) {
    // The encoder's own when not set: 8000 kbit.
    const double tolerance = job.settings.vratetol_enabled ? job.settings.vratetol : 8000;
    if (tolerance <= 0 || job.source.frames <= 0) {
        return static_cast<int32_t>(tolerance);
    }
    const double part = static_cast<double>(chunk_frames(job, chunk)) / static_cast<double>(job.source.frames);
    return static_cast<int32_t>(std::max(1.0, std::round(tolerance * part)));
}

std::string chunk_pass_log(const ChunkJob& job, size_t chunk) {
    return pass_log_path(CommandContext{job.context.forms, part_folder(job, chunk), true});
}

namespace {

// Where in an AVI file a run of chunks is: what its chunks may be.
enum class AviPlace { file, riff, headers, stream, frames };

struct AviWalk {
    const ReadAt& read_at;
    int streams = 0;           // the stream lists seen so far
    std::optional<int> video;  // the number of the first video stream
    long frames = 0;
    bool frames_seen = false;  // a "movi" list was walked
};

bool is_id(const char* id, const char* name) {
    return std::memcmp(id, name, 4) == 0;
}

// "00dc", "00db": a picture of stream 0. An index ("ix00"), a palette change ("00pc") or another stream's chunk is
// none.
bool is_picture_of(const char* id, int stream) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return digit(id[0]) && digit(id[1]) && (id[0] - '0') * 10 + (id[1] - '0') == stream && id[2] == 'd' &&
           (id[3] == 'c' || id[3] == 'b');
}

// The chunks from `at` to `end`, which they are to fill, at `place`; false when one runs past `end`, or is not
// where it can be.
bool walk_avi(AviWalk& walk, uint64_t at, uint64_t end, AviPlace place, int depth) {
    constexpr uint64_t header_size = 8;
    constexpr int deepest = 4;  // the file, its RIFF, "hdrl" or "movi", "strl" or "rec ": nothing is deeper
    if (depth > deepest) {
        return false;
    }
    bool first = true;
    while (at < end) {
        char header[12] = {};
        if (end - at < header_size || !walk.read_at(at, header, header_size)) {
            return false;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(header);
        const uint64_t size = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint64_t>(bytes[7]) << 24;
        const uint64_t body = at + header_size;
        if (size > end - body) {
            return false;
        }
        const bool list = is_id(header, "LIST") || is_id(header, "RIFF");
        if (list && (size < 4 || !walk.read_at(body, header + 8, 4))) {
            return false;
        }
        const char* form = header + 8;
        if (place == AviPlace::file) {
            // The first RIFF holds the headers and the first frames; OpenDML's "AVIX" ones after it, more frames.
            if (!is_id(header, "RIFF") || !is_id(form, first ? "AVI " : "AVIX") ||
                !walk_avi(walk, body + 4, body + size, AviPlace::riff, depth + 1)) {
                return false;
            }
        } else if (list && is_id(header, "LIST")) {
            const bool headers = place == AviPlace::riff && is_id(form, "hdrl");
            const bool stream = place == AviPlace::headers && is_id(form, "strl");
            const bool frames =
                (place == AviPlace::riff && is_id(form, "movi")) || (place == AviPlace::frames && is_id(form, "rec "));
            if (frames && !walk.video) {
                return false;
            }
            walk.frames_seen = walk.frames_seen || frames;
            if (headers || stream || frames) {
                const AviPlace inner = headers ? AviPlace::headers : stream ? AviPlace::stream : AviPlace::frames;
                if (!walk_avi(walk, body + 4, body + size, inner, depth + 1)) {
                    return false;
                }
                walk.streams += stream ? 1 : 0;
            }
        } else if (place == AviPlace::stream && is_id(header, "strh")) {
            char type[4] = {};
            if (size >= 4 && walk.read_at(body, type, 4) && is_id(type, "vids") && !walk.video) {
                walk.video = walk.streams;
            }
        } else if (place == AviPlace::frames && size > 0 && is_picture_of(header, *walk.video)) {
            ++walk.frames;
        }
        // Each chunk's body is padded to an even length.
        at = body + size + (size & 1);
        first = false;
    }
    return true;
}

}  // namespace

std::optional<long> avi_video_frames(uint64_t size, const ReadAt& read_at) {
    AviWalk walk{read_at, 0, std::nullopt, 0, false};
    if (size == 0 || !walk_avi(walk, 0, size, AviPlace::file, 0) || !walk.frames_seen) {
        return std::nullopt;
    }
    return walk.frames;
}

}  // namespace kovrel::core
