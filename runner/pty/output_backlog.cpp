#include "runner/pty/output_backlog.h"

#include <algorithm>

namespace kovrel::runner {

namespace {

constexpr std::size_t none = std::string::npos;

bool is_line_end(char byte) {
    return byte == '\n' || byte == '\r';
}

std::size_t line_feeds(std::string_view bytes) {
    std::size_t count = 0;
    for (std::size_t at = bytes.find('\n'); at != none; at = bytes.find('\n', at + 1)) {
        ++count;
    }
    return count;
}

// Just past the first line end at or after `from` (a "\r\n" pair counts as one); `none` when there is none.
std::size_t after_line_end(const std::string& data, std::size_t from) {
    const std::size_t at = data.find_first_of("\r\n", from);
    if (at == none) {
        return none;
    }
    if (data[at] == '\r' && at + 1 < data.size() && data[at + 1] == '\n') {
        return at + 2;
    }
    return at + 1;
}

// Just past the `count`th line feed at or after `from`; `count` is at most the number there is.
std::size_t after_line_feeds(const std::string& data, std::size_t from, std::size_t count) {
    std::size_t at = from;
    for (std::size_t seen = 0; seen < count; ++seen) {
        at = data.find('\n', at) + 1;
    }
    return at;
}

// The first index at or after `from` that does not continue a UTF-8 sequence.
std::size_t utf8_start(const std::string& data, std::size_t from) {
    while (from < data.size() && (static_cast<unsigned char>(data[from]) & 0xC0) == 0x80) {
        ++from;
    }
    return from;
}

}  // namespace

OutputBacklog::OutputBacklog(std::size_t limit_bytes, std::size_t limit_lines)
    : limit_bytes_(limit_bytes), limit_lines_(limit_lines) {}

// What is dropped when the terminal falls behind, and why; the one place that decides it.
//
// The backlog overflows only when output comes faster than the terminal emulation can follow, that is in a flood.
// Its oldest part is then output the user could not have seen: it would have scrolled out of the scrollback, or
// been overwritten by later '\r' progress lines, long before the window's next repaint.
// - More than `limit_lines` and a quarter line feeds pending: the oldest are dropped until `limit_lines` are left.
//   Set to the scrollback and more than a screen, what is dropped would have scrolled out of the window anyway,
//   and the terminal is spared scrolling through it (short lines are its slowest work).
// - More than `limit_bytes` pending: the oldest are dropped until three quarters of the limit are left. That is
//   many more lines than the scrollback holds for ordinary text, so the scrollback still ends up unbroken; it
//   bounds the memory, and how long the terminal takes to catch up after a flood.
//
// The cut is made just after a line end ('\n', or the '\r' that ends a progress line). No UTF-8 sequence and no
// ordinary escape sequence spans a line end, so the terminal never sees half of one. When the terminal is in the
// middle of a line (the last bytes taken ended inside it), the rest of that line is kept, so the terminal jumps
// from one line end to another. To keep the bound, only a very long line is cut inside: the rest of the line the
// terminal is in when it exceeds a quarter of the byte limit, or a line with no end in the newest three quarters,
// which is cut where a UTF-8 character starts.
bool OutputBacklog::append(std::string_view bytes) {
    if (bytes.empty()) {
        return false;
    }
    const std::lock_guard lock(mutex_);
    data_.append(bytes);
    pending_lines_ += line_feeds(bytes);
    if (data_.size() - head_ > limit_bytes_) {
        const std::size_t target = data_.size() - limit_bytes_ / 4 * 3;
        const std::size_t cut = after_line_end(data_, target);
        drop_before(cut != none ? cut : utf8_start(data_, target));
    }
    if (pending_lines_ > limit_lines_ + limit_lines_ / 4) {
        drop_before(after_line_feeds(data_, head_, pending_lines_ - limit_lines_));
    }
    peak_bytes_ = std::max(peak_bytes_, data_.size() - head_);
    const bool wake = !consumer_awake_;
    consumer_awake_ = true;
    return wake;
}

void OutputBacklog::drop_before(std::size_t cut) {
    std::size_t from = head_;
    if (taken_mid_line_) {
        const std::size_t line_end = after_line_end(data_, head_);
        if (line_end != none && line_end < cut && line_end - head_ <= limit_bytes_ / 4) {
            from = line_end;
        }
    }
    pending_lines_ -= line_feeds(std::string_view(data_).substr(from, cut - from));
    dropped_bytes_ += cut - from;
    // The kept rest of the line moves up to just before the cut, so one erase drops the taken and the dropped.
    const std::size_t kept_bytes = from - head_;
    std::copy_backward(data_.begin() + static_cast<std::ptrdiff_t>(head_),
                       data_.begin() + static_cast<std::ptrdiff_t>(from),
                       data_.begin() + static_cast<std::ptrdiff_t>(cut));
    data_.erase(0, cut - kept_bytes);
    head_ = 0;
}

std::string OutputBacklog::take(std::size_t max_bytes) {
    const std::lock_guard lock(mutex_);
    const std::size_t pending = data_.size() - head_;
    if (pending == 0) {
        consumer_awake_ = false;
        return {};
    }
    std::string out = data_.substr(head_, std::min(max_bytes, pending));
    if (out.empty()) {
        return out;
    }
    head_ += out.size();
    pending_lines_ -= line_feeds(out);
    taken_mid_line_ = !is_line_end(out.back());
    // Reclaim the taken front once it is at least half of the buffer, so each byte is moved about once.
    if (head_ == data_.size()) {
        data_.clear();
        head_ = 0;
    } else if (head_ >= data_.size() / 2) {
        data_.erase(0, head_);
        head_ = 0;
    }
    return out;
}

std::size_t OutputBacklog::pending_bytes() const {
    const std::lock_guard lock(mutex_);
    return data_.size() - head_;
}

std::size_t OutputBacklog::pending_lines() const {
    const std::lock_guard lock(mutex_);
    return pending_lines_;
}

std::size_t OutputBacklog::peak_bytes() const {
    const std::lock_guard lock(mutex_);
    return peak_bytes_;
}

std::uint64_t OutputBacklog::dropped_bytes() const {
    const std::lock_guard lock(mutex_);
    return dropped_bytes_;
}

}  // namespace kovrel::runner
