// The reply port: where a finished encoder process delivers its RunMessage, and what the main loop waits on.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

namespace kovrel::runner {

struct RunMessage;

class ReplyPort {
  public:
    // Null when the port's wake-up descriptor cannot be made (a start-up failure for the caller).
    static std::unique_ptr<ReplyPort> create();
    ~ReplyPort();
    ReplyPort(const ReplyPort&) = delete;
    ReplyPort& operator=(const ReplyPort&) = delete;

    // Readable exactly while a message is queued: watch it with poll or a QSocketNotifier.
    int fd() const { return wake_fd_; }
    // Queues `message` and wakes the waiting loop; safe from any thread.
    void put_msg(RunMessage* message);
    // The next queued message, or null when none is queued (a wake-up with no message does nothing).
    RunMessage* get_msg();

  private:
    explicit ReplyPort(int wake_fd) : wake_fd_(wake_fd) {}

    const int wake_fd_;
    std::mutex mutex_;
    std::deque<RunMessage*> queue_;  // guarded by mutex_, like the state of wake_fd_
};

}  // namespace kovrel::runner
