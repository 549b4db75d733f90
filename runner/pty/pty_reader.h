// Drains the console pty on a thread of its own, so that the children's writes never wait for the terminal that
// shows them: whatever the pty delivers goes into an OutputBacklog at once.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "runner/pty/output_backlog.h"
#include "runner/pty/pty.h"

namespace kovrel::runner {

class PtyReader {
  public:
    // Starts reading `pty`'s master into `backlog`; both must outlive the reader. `wake` runs on the reader's
    // thread whenever the backlog asks for its consumer to be woken (once each time the consumer saw it empty).
    // nullptr when the thread cannot be set up (errno tells why).
    static std::unique_ptr<PtyReader> start(Pty& pty, OutputBacklog& backlog, std::function<void()> wake);

    // Stops the thread, even while output keeps coming; what is still in the pty stays there.
    ~PtyReader();
    PtyReader(const PtyReader&) = delete;
    PtyReader& operator=(const PtyReader&) = delete;

  private:
    PtyReader(Pty& pty, OutputBacklog& backlog, std::function<void()> wake, int stop_fd);
    void run();

    Pty& pty_;
    OutputBacklog& backlog_;
    std::function<void()> wake_;
    // Set to stop the thread; the eventfd wakes it when it waits in poll.
    std::atomic<bool> stopping_ = false;
    int stop_fd_ = -1;
    std::thread thread_;
};

}  // namespace kovrel::runner
