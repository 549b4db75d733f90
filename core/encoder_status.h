// The encoder's progress as its console shows it: the status line that mencoder rewrites with carriage returns
// while a pass runs, read from the console's bytes as they come; Kovrel's own estimate of the time left; and a
// job's fraction done over its passes.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovrel::core {

// One status line, e.g.
//   Pos:  12.0s    303f ( 5%) 28.17fps Trem:   3min  40mb  A-V:0.055 [1341:76]
// or, when the encoder runs with -v,
//   VPos:   6.0s APos:   6.0s    151f ( 2%)   0fps Trem:   0min  43mb  A-V:0.040 [786:705] A/Vms ...
struct EncoderStatus {
    double position_s = 0;  // of the video in the source
    long frames = 0;        // written so far
    int percent = 0;        // of the source read; starts above 0 on a short source, as the encoder reads ahead
    double fps = 0;         // 0 until the encoder has timed itself, and throughout a `-ovc frameno` pass
    int remaining_min = 0;  // the encoder's own estimate: 0 whenever fps is 0
    int size_mb = 0;        // the encoder's guess at the final size of the file
    double av_delay_s = 0;  // audio ahead of video
    int video_kbps = 0;     // 0 in a `-ovc frameno` pass, which writes no video
    int audio_kbps = 0;     // 0 without sound
    std::optional<double> audio_position_s = std::nullopt;  // only in the -v form

    bool operator==(const EncoderStatus&) const = default;
};

// The status a line holds, or nothing when it is not a status line. The line has no "\r" or "\n" and no
// escape sequences (EncoderStatusReader removes them); leading spaces are allowed, anything after the bit rates
// is ignored, and "Pos:" anywhere but at the start does not count.
std::optional<EncoderStatus> parse_status_line(std::string_view line);

// Whether `line` begins as a status line does, "Pos:" or "VPos:" after any spaces, whatever follows: for text
// that may be cut off or wrapped, such as the rows of the console's screen.
bool begins_status_line(std::string_view line);

// The status line the encoder would print for `status` (the plain form, without the "\r" that ends it), so that
// what Kovrel reports of a job split into chunks reads, and is read back, as the encoder's own.
std::string status_line(const EncoderStatus& status);

// Reads the console's bytes as they come and keeps the last status line read whole. "\r" and "\n" both end a
// line; escape sequences and other control bytes are dropped; lines that cannot be status lines are skipped
// without being copied. Its memory is fixed: a line longer than max_line_bytes is dropped whole.
class EncoderStatusReader {
  public:
    static constexpr std::size_t max_line_bytes = 256;

    void feed(std::string_view bytes);
    std::optional<EncoderStatus> latest() const { return latest_; }
    // Counts the statuses read, so a caller that polls can tell a new one from the one it has shown.
    std::uint64_t serial() const { return serial_; }
    // Forgets everything, for the next pass.
    void reset() { *this = EncoderStatusReader{}; }

  private:
    enum class Escape : std::uint8_t { none, escape, control, string, string_escape };

    void end_line();

    std::array<char, max_line_bytes> line_{};
    std::size_t length_ = 0;
    bool skipping_ = false;  // the line cannot be a status line, or has grown too long
    Escape escape_ = Escape::none;
    std::optional<EncoderStatus> latest_;
    std::uint64_t serial_ = 0;
};

// Kovrel's estimate of the time left in a pass, from the percent of each status line and when it was read.
// The rate is taken over the last few steps of the percent, so one slow or quick stretch does not swing it;
// while the percent stands still for longer than that rate allows, the rate is taken to fall, so a stalled
// encoder shows a growing estimate rather than a countdown to a false small number. Times are durations since
// any origin the caller keeps fixed for the pass (its start, say).
class TimeLeft {
  public:
    using duration = std::chrono::steady_clock::duration;
    static constexpr std::size_t window_steps = 10;
    // The encoder's own estimate is taken as at most this: it prints whatever its count holds, and a wild one must
    // not overflow a duration, nor the sum of a few.
    static constexpr std::chrono::minutes max_encoder_estimate{1'000'000};

    // A status read at `at`. A percent lower than the last one means the encoder started over: so does the
    // estimate.
    void add(duration at, const EncoderStatus& status);
    // The time left at `now`: nothing at 0% or before there is anything to go on; the encoder's own estimate
    // until two steps of the percent have been seen; 0 at 100%.
    std::optional<duration> remaining(duration now) const;
    void reset() { *this = TimeLeft{}; }

  private:
    struct Step {
        duration at{};
        int percent = 0;
    };

    // The moments the percent first showed each new value, oldest first, in a ring.
    std::array<Step, window_steps + 1> steps_{};
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    std::optional<duration> encoder_estimate_;
    int percent_ = 0;
};

// The fraction of a job of `count` passes done when pass `pass` (1 to count) is `pass_fraction` (0 to 1) done,
// each pass weighing the same. Values out of range are brought into it.
double job_fraction(long pass, int32_t count, double pass_fraction);

// The time left in a batch that runs `at_once` jobs at a time: `running_left` holds the time left of each running
// job, `waiting` jobs have not started, and a job takes `typical_job`; each waiting job starts as soon as a job
// ends. Nothing when a running job's time left is not known, or jobs wait and a job's length is not known.
std::optional<TimeLeft::duration> batch_time_left(const std::vector<std::optional<TimeLeft::duration>>& running_left,
                                                  std::size_t waiting, std::optional<TimeLeft::duration> typical_job,
                                                  long at_once);

}  // namespace kovrel::core
