// Output read from the console pty and not yet shown: a bounded queue of bytes between the thread that drains the
// pty and the terminal that shows it. When the terminal falls behind, the oldest output is dropped instead of
// holding up the writer (the rule is stated at OutputBacklog::append in output_backlog.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace kovrel::runner {

class OutputBacklog {
  public:
    // After any append at most `limit_bytes` are pending, holding at most `limit_lines` and a quarter line feeds
    // (and one more that ends the line the consumer is in).
    OutputBacklog(std::size_t limit_bytes, std::size_t limit_lines);

    // Producer side. Returns true when the consumer is idle and must be woken to take the bytes; false when a
    // wake-up is already due (the consumer has not yet seen the backlog empty).
    bool append(std::string_view bytes);

    // Consumer side: the oldest pending bytes, at most `max_bytes`. Empty when nothing is pending; the consumer is
    // then idle, and the next append asks for it to be woken.
    std::string take(std::size_t max_bytes);

    std::size_t limit_bytes() const { return limit_bytes_; }
    std::size_t limit_lines() const { return limit_lines_; }
    std::size_t pending_bytes() const;
    std::size_t pending_lines() const;
    // The most bytes that were ever pending at once.
    std::size_t peak_bytes() const;
    std::uint64_t dropped_bytes() const;

  private:
    void drop_before(std::size_t cut);

    const std::size_t limit_bytes_;
    const std::size_t limit_lines_;
    mutable std::mutex mutex_;
    // Pending output is data_[head_, end); what lies before head_ was taken and is reclaimed now and then.
    std::string data_;
    std::size_t head_ = 0;
    std::size_t pending_lines_ = 0;  // line feeds in the pending output
    std::size_t peak_bytes_ = 0;
    std::uint64_t dropped_bytes_ = 0;
    // The last byte taken ended inside a line: the terminal is in the middle of it.
    bool taken_mid_line_ = false;
    bool consumer_awake_ = false;
};

}  // namespace kovrel::runner
