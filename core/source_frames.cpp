#include "core/source_frames.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "core/number_text.h"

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

// The same rate within a tenth of a percent: a muxer's rounding, not a rate that varies.
bool same_rate(const FrameRate& a, const FrameRate& b) {
    const double x = a.per_second();
    return std::abs(x - b.per_second()) <= 0.001 * x;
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

}  // namespace kovrel::core
