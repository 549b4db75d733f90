#include "encoder_status.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <system_error>

namespace kovrel::core {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Up to this many digits, a decimal is an exact integer over an exact power of ten.
constexpr int max_exact_digits = 15;
constexpr double powers_of_ten[max_exact_digits + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Walks a line; every step that does not match leaves the line rejected, so the caller can chain them.
class LineCursor {
  public:
    explicit LineCursor(std::string_view line) : at_(line.data()), end_(line.data() + line.size()) {}

    void skip_spaces() {
        while (at_ != end_ && *at_ == ' ') {
            ++at_;
        }
    }
    bool literal(std::string_view text) {
        if (static_cast<std::size_t>(end_ - at_) < text.size()) {
            return false;
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (at_[i] != text[i]) {
                return false;
            }
        }
        at_ += text.size();
        return true;
    }
    // The encoder pads its numbers to a width, so spaces before a number are never significant. It prints them
    // with %f: fixed notation, no exponent, no "nan".
    bool number(double& out) {
        skip_spaces();
        const char* at = at_;
        const bool negative = at != end_ && *at == '-';
        at += negative ? 1 : 0;
        std::uint64_t digits = 0;  // wraps harmlessly past max_exact_digits, where it is not used
        int count = 0;
        int decimals = 0;
        const char* const first_digit = at;
        for (; at != end_ && is_digit(*at); ++at, ++count) {
            digits = digits * 10 + (*at - '0');
        }
        if (at == first_digit) {
            return false;
        }
        if (at != end_ && *at == '.') {
            for (++at; at != end_ && is_digit(*at); ++at, ++count, ++decimals) {
                digits = digits * 10 + (*at - '0');
            }
        }
        if (count > max_exact_digits) {
            // Too many digits for the quick way to be exact: let the library round.
            const auto [next, error] = std::from_chars(at_, end_, out, std::chars_format::fixed);
            at_ = next;
            return error == std::errc{} && std::isfinite(out);
        }
        // Both are exact doubles, so the one rounding of the division gives the nearest double, as from_chars would.
        const double value = static_cast<double>(digits) / powers_of_ten[decimals];
        out = negative ? -value : value;
        at_ = at;
        return true;
    }
    template <typename Integer>
    bool number(Integer& out) {
        skip_spaces();
        const char* at = at_;
        const bool negative = at != end_ && *at == '-';
        at += negative ? 1 : 0;
        const char* const first_digit = at;
        std::int64_t value = 0;
        for (; at != end_ && is_digit(*at); ++at) {
            if (at - first_digit == max_exact_digits) {
                return false;  // no count the encoder prints is this long
            }
            value = value * 10 + (*at - '0');
        }
        value = negative ? -value : value;
        if (at == first_digit || value < std::numeric_limits<Integer>::min() ||
            value > std::numeric_limits<Integer>::max()) {
            return false;
        }
        out = static_cast<Integer>(value);
        at_ = at;
        return true;
    }
    bool spaced_literal(std::string_view text) {
        skip_spaces();
        return literal(text);
    }

  private:
    const char* at_;
    const char* end_;
};

// How a status line begins after its spaces: "Pos:", or "VPos:" in the -v form.
constexpr std::string_view plain_start = "Pos:";
constexpr std::string_view verbose_start = "VPos:";

bool is_terminator(char c) {
    return c == '\r' || c == '\n';
}
// Not a control byte: neither a terminator nor the start of an escape sequence.
bool is_plain(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code >= 0x20 && code != 0x7f;
}

}  // namespace

std::optional<EncoderStatus> parse_status_line(std::string_view line) {
    LineCursor cursor(line);
    EncoderStatus status;
    cursor.skip_spaces();
    if (cursor.literal(verbose_start)) {
        double audio_position_s = 0;
        if (!cursor.number(status.position_s) || !cursor.literal("s") || !cursor.spaced_literal("APos:") ||
            !cursor.number(audio_position_s) || !cursor.literal("s")) {
            return std::nullopt;
        }
        status.audio_position_s = audio_position_s;
    } else if (!cursor.literal(plain_start) || !cursor.number(status.position_s) || !cursor.literal("s")) {
        return std::nullopt;
    }
    const bool whole = cursor.number(status.frames) && cursor.literal("f") && cursor.spaced_literal("(") &&
                       cursor.number(status.percent) && cursor.literal("%)") && cursor.number(status.fps) &&
                       cursor.literal("fps") && cursor.spaced_literal("Trem:") && cursor.number(status.remaining_min) &&
                       cursor.literal("min") && cursor.number(status.size_mb) && cursor.literal("mb") &&
                       cursor.spaced_literal("A-V:") && cursor.number(status.av_delay_s) &&
                       cursor.spaced_literal("[") && cursor.number(status.video_kbps) && cursor.literal(":") &&
                       cursor.number(status.audio_kbps) && cursor.literal("]");
    if (!whole) {
        return std::nullopt;
    }
    return status;
}

bool begins_status_line(std::string_view line) {
    const size_t first = line.find_first_not_of(' ');
    const std::string_view rest = first == std::string_view::npos ? std::string_view() : line.substr(first);
    return rest.starts_with(plain_start) || rest.starts_with(verbose_start);
}

std::string status_line(const EncoderStatus& status) {
    char line[160] = {};
    std::snprintf(line, sizeof line, "Pos:%6.1fs %6ldf (%2d%%) %5.2ffps Trem:%4dmin %4dmb  A-V:%.3f [%d:%d]",
                  status.position_s, status.frames, status.percent, status.fps, status.remaining_min, status.size_mb,
                  status.av_delay_s, status.video_kbps, status.audio_kbps);
    return line;
}

void EncoderStatusReader::feed(std::string_view bytes) {
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    while (at != end) {
        if (skipping_) {
            // Most of the console is not status lines: all that matters in one is where it ends.
            while (at != end && !is_terminator(*at)) {
                ++at;
            }
            if (at == end) {
                return;
            }
            ++at;
            end_line();
            continue;
        }
        if (escape_ == Escape::none && length_ > 0) {
            // The rest of a status line is plain text: take it in one copy rather than byte by byte.
            const char* run = at;
            while (run != end && is_plain(*run)) {
                ++run;
            }
            const auto size = static_cast<std::size_t>(run - at);
            if (size > line_.size() - length_) {
                skipping_ = true;  // the whole line goes, lest its tail pass for a status line
                at = run;
                continue;
            }
            if (size > 0) {
                std::memcpy(line_.data() + length_, at, size);
                length_ += size;
                at = run;
                continue;
            }
        }
        const char c = *at++;
        const auto code = static_cast<unsigned char>(c);
        // A line ends even inside an escape sequence, so a sequence cut off by noise cannot swallow what follows.
        if (is_terminator(c)) {
            end_line();
            continue;
        }
        switch (escape_) {
            case Escape::none:
                break;
            case Escape::escape:
                if (c == '[') {
                    escape_ = Escape::control;
                } else if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
                    escape_ = Escape::string;
                } else if (code < 0x20 || code > 0x2f) {
                    escape_ = c == '\x1b' ? Escape::escape : Escape::none;  // 0x20-0x2f lead to one more byte
                }
                continue;
            case Escape::control:
                if (code >= 0x40 && code <= 0x7e) {
                    escape_ = Escape::none;
                }
                continue;
            case Escape::string:
                if (c == '\a') {
                    escape_ = Escape::none;
                } else if (c == '\x1b') {
                    escape_ = Escape::string_escape;
                }
                continue;
            case Escape::string_escape:
                escape_ = c == '\\' ? Escape::none : Escape::string;
                continue;
        }
        if (c == '\x1b') {
            escape_ = Escape::escape;
            continue;
        }
        if (!is_plain(c)) {
            continue;
        }
        // Only a line's first plain byte gets here; the rest come in runs above.
        if (c == ' ') {
            continue;
        }
        if (c != plain_start.front() && c != verbose_start.front()) {
            skipping_ = true;
            continue;
        }
        line_[0] = c;
        length_ = 1;
    }
}

void EncoderStatusReader::end_line() {
    if (!skipping_ && length_ > 0) {
        if (std::optional<EncoderStatus> status = parse_status_line({line_.data(), length_})) {
            latest_ = *status;
            ++serial_;
        }
    }
    length_ = 0;
    skipping_ = false;
    escape_ = Escape::none;
}

void TimeLeft::add(duration at, const EncoderStatus& status) {
    const int percent = std::clamp(status.percent, 0, 100);
    if (count_ > 0 && percent < percent_) {
        reset();
    }
    if (count_ == 0 || percent > percent_) {
        if (count_ == steps_.size()) {
            first_ = (first_ + 1) % steps_.size();
            --count_;
        }
        steps_[(first_ + count_) % steps_.size()] = Step{at, percent};
        ++count_;
    }
    percent_ = percent;
    // The encoder prints 0min until it has timed itself, and in a frameno pass it never does.
    encoder_estimate_.reset();
    if (status.fps > 0) {
        encoder_estimate_ =
            std::clamp(std::chrono::minutes(status.remaining_min), std::chrono::minutes::zero(), max_encoder_estimate);
    }
}

std::optional<TimeLeft::duration> TimeLeft::remaining(duration now) const {
    if (count_ == 0 || percent_ == 0) {
        return std::nullopt;
    }
    if (percent_ == 100) {
        return duration::zero();
    }
    const Step& oldest = steps_[first_];
    const Step& last = steps_[(first_ + count_ - 1) % steps_.size()];
    const double window = std::chrono::duration<double>(last.at - oldest.at).count();
    if (count_ < 2 || window <= 0) {
        return encoder_estimate_;
    }
    const double steps = last.percent - oldest.percent;
    const double left = 100 - percent_;
    const double since = std::max(0.0, std::chrono::duration<double>(now - last.at).count());
    const double step_time = window / steps;
    // Within one step's time of the last step, count down at the window's rate. Past it, the percent is late:
    // take the rate as if the next step came now, which falls the longer the wait, so the estimate grows. The
    // two meet where one turns into the other.
    const double left_s =
        since <= step_time ? left * step_time - since : left * (window + since) / (steps + 1) - step_time;
    return std::chrono::duration_cast<duration>(std::chrono::duration<double>(std::max(left_s, 0.0)));
}

double job_fraction(long pass, int32_t count, double pass_fraction) {
    const long passes = std::max<long>(count, 1);
    const long done = std::clamp<long>(pass, 1, passes) - 1;
    const double part = std::isnan(pass_fraction) ? 0.0 : std::clamp(pass_fraction, 0.0, 1.0);
    return (static_cast<double>(done) + part) / static_cast<double>(passes);
}

std::optional<TimeLeft::duration> batch_time_left(const std::vector<std::optional<TimeLeft::duration>>& running_left,
                                                  std::size_t waiting, std::optional<TimeLeft::duration> typical_job,
                                                  long at_once) {
    if (waiting > 0 && !typical_job) {
        return std::nullopt;
    }
    // When each lane is next free: the running jobs' ends, and now for the lanes with no job.
    std::vector<TimeLeft::duration> free_at;
    for (const std::optional<TimeLeft::duration>& left : running_left) {
        if (!left) {
            return std::nullopt;
        }
        free_at.push_back(*left);
    }
    const auto lanes = static_cast<std::size_t>(std::max(1L, at_once));
    free_at.resize(std::max(free_at.size(), lanes), TimeLeft::duration{});
    // Each waiting job starts in the lane that is free first.
    const auto later = std::greater<>();
    std::make_heap(free_at.begin(), free_at.end(), later);
    for (std::size_t i = 0; i < waiting; ++i) {
        std::pop_heap(free_at.begin(), free_at.end(), later);
        free_at.back() += *typical_job;
        std::push_heap(free_at.begin(), free_at.end(), later);
    }
    return *std::max_element(free_at.begin(), free_at.end());
}

}  // namespace kovrel::core
