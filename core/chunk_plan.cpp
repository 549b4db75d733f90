#include "core/chunk_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "core/formats_job.h"
#include "core/job_outcome.h"
#include "core/number_text.h"
#include "core/pass_record.h"
#include "core/shell_quote.h"

namespace kovrel::core {

namespace {

std::string two_digits(size_t number) {
    char text[24] = {};
    std::snprintf(text, sizeof text, "%02zu", number);
    return text;
}

// The chunk's picture as ffmpeg decodes it for the encoder, with one thread: the chunks side by side already fill
// the cores. Both ends by time, not by a count of frames from the first: a count would miss a decoder's times that
// are all a frame later than the frames' places, and the chunks would overlap by a frame.
std::string chunk_decode(const ChunkJob& job, const ChunkSpan& span) {
    PictureDecode decode;
    decode.ffmpeg = job.ffmpeg;
    decode.source = job.settings.srcfile;
    decode.frames = job.source;
    decode.cut = DecodeCut{span.seek_s, span.trim_s, span.end_s};
    decode.threads = 1;
    decode.deinterlace = job.deinterlace;
    decode.subtitles = job.subtitles;
    return picture_decode_command(decode);
}

// Whether the job encodes its sound beside the chunks: a muxed job's mux step takes it from the source.
bool has_audio_part(const ChunkJob& job) {
    return job.source.has_audio && !is_muxed(job.settings);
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
    CommandContext context{job.context.forms, part_folder(job, chunk), true};
    const ChunkSpan& span = job.spans.at(chunk);
    if (job.subtitles.kind == SubtitleBurn::Kind::file) {
        context.subtitle_options =
            encoder_subtitle_options(job.subtitles, static_cast<double>(span.first) * frame_seconds(job.source));
    }
    const int8_t passes_left =
        builder_passes_left(pass_plan(picture_autopass(job.settings)).at(static_cast<size_t>(pass - 1)));
    const std::optional<std::string> encoder = command_text(settings, passes_left, context, messages);
    if (!encoder) {
        return std::nullopt;
    }
    // The decoder's failure is kept too: the encoder would end well on the frames it did get.
    const std::string decoder =
        "{ " + chunk_decode(job, span) + failure_kept(job, chunk, "the decoder") + "; } | " + *encoder;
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
    return part_name(job, part) + ": frames " + std::to_string(span.first) + " to " +
           std::to_string(span.first + span.frames - 1);
}

// The chunks joined in order, as ffmpeg's concat list names them, and the audio put in, in one step with
// everything copied; always an AVI file, whatever the destination's name (a muxed job's picture alone, which the
// mux step then puts in its container). It starts with the chunks, in the background, and waits for them on its
// progress, which ffmpeg opens before anything else: the FIFO's reader, once the chunks are done, lets it go on,
// its start-up (a tenth of a second and more of linking) already behind it.
std::string join_line(const ChunkJob& job) {
    std::string line = shell_double_quoted(job.ffmpeg) + " -nostdin -v error -nostats -progress " +
                       shell_double_quoted(ffmpeg_input(join_gate_path(job))) + " -f concat -safe 0 -i " +
                       shell_double_quoted(ffmpeg_input(chunk_list_path(job)));
    if (has_audio_part(job)) {
        line += " -i " + shell_double_quoted(ffmpeg_input(part_file(job, job.spans.size()))) + " -map 0:v -map 1:a";
    }
    return line + " -c copy -f avi -y " + shell_double_quoted(ffmpeg_input(joined_file(job))) + " &\njoin=$!\n";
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
    if (settings.video_format == video_format::h264 && picture_autopass(settings) == passes::two) {
        // x264's second pass spreads the bits over the frames its first pass saw: in chunks, each chunk's alone.
        return "a two-pass H.264 job runs whole, so that x264 shares the bits out over the whole film";
    }
    if (encodes_h26x(settings)) {
        return std::nullopt;
    }
    if (settings.autopass == passes::three) {
        return "a three-pass job is not split";
    }
    if (!uses_lavc(settings.video_codec)) {
        return "only a lavc video codec is split";
    }
    return std::nullopt;
}

std::vector<ChunkSpan> chunk_spans(const SourceFrames& source, int chunks, const std::optional<FrameRange>& range,
                                   long decoder_delay_frames) {
    const FrameRange whole = range.value_or(FrameRange{0, source.frames});
    const long count = std::clamp(static_cast<long>(chunks), 1L, std::max(whole.frames, 1L));
    std::vector<ChunkSpan> spans;
    for (long at = 0; at < count; ++at) {
        const long first = whole.first + static_cast<long>(static_cast<long long>(whole.frames) * at / count);
        const long next = whole.first + static_cast<long>(static_cast<long long>(whole.frames) * (at + 1) / count);
        const DecodeCut cut = stretch_cut(source, FrameRange{first, next - first}, decoder_delay_frames);
        spans.push_back(ChunkSpan{first, next - first, cut.seek_s, cut.start_s, cut.end_s});
    }
    return spans;
}

size_t part_count(const ChunkJob& job) {
    return job.spans.size() + (has_audio_part(job) ? 1 : 0);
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

long job_frames(const ChunkJob& job) {
    long frames = 0;
    for (const ChunkSpan& span : job.spans) {
        frames += span.frames;
    }
    return frames;
}

long chunk_pass_count(const ChunkJob& job) {
    return pass_count(picture_autopass(job.settings));
}

std::string joined_file(const ChunkJob& job) {
    return is_muxed(job.settings) ? picture_file_path(job.context) : job.settings.destfile;
}

std::string pass_script_path(const ChunkJob& job, long pass) {
    return job.context.job_folder + "/pass-" + std::to_string(pass) + ".sh";
}

std::optional<std::string> pass_script(const ChunkJob& job, long pass, MessageSink& messages,
                                       const std::vector<int32_t>& chunk_vbitrates) {
    const bool joins = pass == chunk_pass_count(job);
    const size_t parts = pass == 1 ? part_count(job) : job.spans.size();  // the audio is encoded in the first
    std::string script = "# pass " + std::to_string(pass) + " of " + std::to_string(job_pass_count(job.settings)) +
                         " of a job in " + std::to_string(job.spans.size()) + " chunks\n";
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
    return !encodes_h26x(settings) && settings.autopass == passes::two && uses_lavc(settings.video_codec) &&
           settings.vbitrate_enabled && !settings.vqscale_enabled && settings.vbitrate > 0;
}

std::vector<int32_t> second_pass_vbitrates(const ChunkJob& job, const std::vector<std::vector<FirstPassFrame>>& logs) {
    if (!shares_bits(job.settings) || logs.size() != job.spans.size() || job.source.frames <= 0) {
        return {};
    }
    const size_t chunks = job.spans.size();
    std::vector<double> seconds;
    double all_seconds = 0;
    for (size_t chunk = 0; chunk < chunks; ++chunk) {
        const long frames = job.spans[chunk].frames;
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
    const long frames = job_frames(job);
    if (tolerance <= 0 || frames <= 0) {
        return static_cast<int32_t>(tolerance);
    }
    const double part = static_cast<double>(job.spans.at(chunk).frames) / static_cast<double>(frames);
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
