// Feeds arbitrary console bytes to EncoderStatusReader whole, byte by byte and in chunks the input chooses, and
// checks that the three agree; that on text without control bytes the reader reads each line as
// parse_status_line does; and that every status read gives a job fraction within 0..1 and a time left that is
// never negative.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "core/encoder_status.h"

namespace {

using kovrel::core::EncoderStatus;
using kovrel::core::EncoderStatusReader;

void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

struct Read {
    std::optional<EncoderStatus> latest;
    std::uint64_t serial = 0;

    bool operator==(const Read&) const = default;
};

Read read_of(const EncoderStatusReader& reader) {
    return {reader.latest(), reader.serial()};
}

// Chunk lengths from 1 to 64, taken from the input's own bytes in turn, so the fuzzer moves the cuts.
Read read_in_chunks(std::string_view bytes) {
    EncoderStatusReader reader;
    std::size_t cut = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = 1 + static_cast<unsigned char>(bytes[cut++ % bytes.size()]) % 64;
        const std::string_view chunk = bytes.substr(at, length);
        reader.feed(chunk);
        at += chunk.size();
    }
    return read_of(reader);
}

bool is_control(char c) {
    const auto code = static_cast<unsigned char>(c);
    return (code < 0x20 && c != '\r' && c != '\n') || code == 0x7f;
}

// What the reader must make of text without control bytes: every ended line, from its first byte that is not a
// space, parsed when it fits the reader's line.
Read read_by_lines(std::string_view bytes) {
    Read read;
    std::size_t start = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (bytes[at] != '\r' && bytes[at] != '\n') {
            continue;
        }
        std::string_view line = bytes.substr(start, at - start);
        start = at + 1;
        line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
        if (line.size() > EncoderStatusReader::max_line_bytes) {
            continue;
        }
        if (const std::optional<EncoderStatus> status = kovrel::core::parse_status_line(line)) {
            read.latest = status;
            ++read.serial;
        }
    }
    return read;
}

void check_figures(const EncoderStatus& status) {
    if (!std::isfinite(status.position_s) || !std::isfinite(status.fps) || !std::isfinite(status.av_delay_s) ||
        (status.audio_position_s && !std::isfinite(*status.audio_position_s))) {
        fail("a figure that is not a number");
    }
    for (const std::int32_t count : {0, 1, 2, 3}) {
        for (long pass = 0; pass <= 4; ++pass) {
            const double fraction = kovrel::core::job_fraction(pass, count, status.percent / 100.0);
            if (!(fraction >= 0 && fraction <= 1)) {
                fail("a job fraction outside 0..1");
            }
        }
    }
}

void check_time_left(const kovrel::core::TimeLeft& time_left, kovrel::core::TimeLeft::duration now) {
    using namespace std::chrono_literals;
    for (const auto later : {0ms, 1ms, 1000ms, 36000000ms}) {
        const std::optional<kovrel::core::TimeLeft::duration> left = time_left.remaining(now + later);
        if (left && *left < kovrel::core::TimeLeft::duration::zero()) {
            fail("a negative time left");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    EncoderStatusReader whole;
    whole.feed(bytes);

    // Byte by byte, as a slow console gives them; each status read goes to the time-left estimate at the moment
    // its line ended, one millisecond a byte.
    EncoderStatusReader bytewise;
    kovrel::core::TimeLeft time_left;
    for (std::size_t at = 0; at < size; ++at) {
        const std::uint64_t serial = bytewise.serial();
        bytewise.feed(bytes.substr(at, 1));
        if (bytewise.serial() != serial) {
            const auto now = std::chrono::milliseconds(at);
            check_figures(*bytewise.latest());
            time_left.add(now, *bytewise.latest());
            check_time_left(time_left, now);
        }
    }

    if (!(read_of(whole) == read_of(bytewise)) || !(read_of(whole) == read_in_chunks(bytes))) {
        fail("the status read depends on how the bytes were cut");
    }
    bool plain = true;
    for (const char c : bytes) {
        plain = plain && !is_control(c);
    }
    if (plain && !(read_of(whole) == read_by_lines(bytes))) {
        fail("the reader reads a line otherwise than parse_status_line");
    }
    return 0;
}
