// The job watcher: a small process that cleans up after Kovrel when Kovrel ends in the middle of a job without
// doing so itself (kill -9, a crash, an abort). Kovrel tells it, as they change, the running pass's process group
// and the job's temporary files; when Kovrel ends, the watcher ends that group (SIGTERM, then SIGKILL to what is
// left after the grace period) and removes those files.
//
// Why a process of its own: the kernel ends no process group because another process died, and removing files
// needs someone still alive. PR_SET_PDEATHSIG would not do: it fires when the thread that started the shell ends
// (each pass has its own), it reaches only the shell and not what the shell forks, and it removes nothing. So the
// watcher holds one end of a socket pair whose other end only Kovrel holds (close-on-exec, and the shell gets
// none of Kovrel's descriptors); however Kovrel ends, the kernel closes that end and the watcher reads the end of
// the stream. It runs in a session of its own, so neither a terminal's hang-up nor its Ctrl-C reaches it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>

#include "runner/output_verdict.h"

namespace kovrel::runner {

// When the watcher removes the temporary file it was told of.
enum class TemporaryFileRule {
    keep,
    if_written,  // only when it is no longer what the snapshot shows: the running pass has written it
    always,
};

// What a job stopped because its watcher ended says of the stop.
inline constexpr const char* watcher_ended_reason = "the job watcher has ended";

class JobWatcher {
  public:
    explicit JobWatcher(int stop_grace_ms);
    // Closes Kovrel's end, as Kovrel's own end would be closed: the watcher cleans up what is still registered,
    // ends, and is reaped here; one that has not ended within a time limit (stopped, stuck) is killed.
    ~JobWatcher();
    JobWatcher(const JobWatcher&) = delete;
    JobWatcher& operator=(const JobWatcher&) = delete;

    // Starts the watcher process unless one runs; false when none could be started (said on the debug log). The
    // registrations start it too: this only moves the start to a moment of the caller's choosing.
    bool start();

    // The process group of the running pass; 0 once the pass has ended. Clear it before the shell is reaped:
    // until then the group's number cannot have gone to another process.
    void watch_group(pid_t group);
    // The job's own folder, removed with all it holds; empty for none.
    void watch_folder(const std::string& path);
    // The temporary file the job keeps outside its folder (frameno.avi where the encoder runs), an absolute path;
    // `before` is what it was before the running pass, for TemporaryFileRule::if_written. Empty for none.
    void watch_temporary_file(const std::string& path, TemporaryFileRule rule, const FileSnapshot& before = {});

    // Readable once the running watcher has ended (a pidfd, on one number for this object's life; a watcher that
    // replaces one that ended is watched on the same number); -1 before any has started. A watcher that ends while
    // Kovrel runs a pass was killed: the caller stops the job rather than run it unwatched.
    int ended_fd();

    struct State;  // what the watcher is told, whole, at each change

  private:
    bool start_locked();
    void stop_locked();
    void send_locked();
    // Reaps the watcher if it ends within `limit_ms`; false when it has not.
    bool wait_for_end_locked(int limit_ms);

    const int stop_grace_ms_;
    std::mutex mutex_;  // the registrations come from the main loop and from the pass's thread
    std::unique_ptr<State> state_;
    int socket_ = -1;
    pid_t pid_ = 0;
    int ended_fd_ = -1;
};

}  // namespace kovrel::runner
