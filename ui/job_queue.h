// The window's queue of jobs: copies of the settings, each with how far it has got, run one after another. No
// widgets here: the queue page shows it and the main window runs it. The waiting jobs are kept as settings files
// in a folder of their own, numbered in their order (0001.prefs, ..., 10000.prefs), and found again at start-up.
// The queue reads, rewrites and removes only the regular files it wrote or read itself, under the folder's lock.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/job_outcome.h"
#include "core/settings.h"

namespace kovrel::ui {

// $XDG_DATA_HOME/Kovrel/queue (else ~/.local/share/Kovrel/queue).
std::string queue_folder();

// One of the queue's files as the queue wrote or read it: its number, and the file itself (device and inode), so
// that a file put in its place since is not the queue's to write over or remove.
struct KeptFile {
    size_t number = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

struct QueuedJob {
    enum class State { waiting, running, done, failed, stopped };
    core::EncodeSettings settings;
    std::optional<KeptFile> file;  // where a waiting or running job is kept; none once it has ended
    State state = State::waiting;
    long pass = 0;       // running: the pass that runs
    int32_t count = 0;   // running: the job's number of passes
    int percent = -1;    // running: how much of the pass is done, when the encoder has said
    std::string reason;  // failed: why the pass failed, or why the job was refused; stopped: why, when not asked
};

// "waiting", "starting", "pass 1 of 2, 40%", "done", "failed: WHY", "stopped" ("stopped: WHY" when the user did not
// ask).
std::string state_text(const QueuedJob& job);
// What the list shows of a job: "in.avi -> out.avi".
std::string job_title(const core::EncodeSettings& settings);

// What the queue's folder keeps: the waiting jobs in the order of their numbers, the highest number of a name, and
// the names that are the queue's but not files it can use (a link, a FIFO, another's file, not a whole settings
// file), which are left where they are and not queued. Reads regular files only, never through a link: safe off
// the GUI thread.
struct KeptQueue {
    std::vector<QueuedJob> jobs;
    std::optional<size_t> highest_number;
    std::vector<std::string> not_the_queues;
};
KeptQueue read_kept_queue(const std::string& folder);

class JobQueue {
  public:
    // Keeps its waiting jobs in `folder` (made when the first job is added).
    explicit JobQueue(std::string folder);

    const std::string& folder() const { return folder_; }
    // Takes the jobs read from the folder, before any other change: until then the folder's files are not
    // the queue's to write over.
    void take_kept(KeptQueue kept);

    const std::vector<QueuedJob>& jobs() const { return jobs_; }
    // The files of the queue's folder found since the last call that the queue leaves alone, each named once:
    // one line each, naming the file and what to do.
    std::vector<std::string> take_notices();
    // Adds a waiting job at the end; false when it could not be kept.
    bool add(const core::EncodeSettings& settings);
    // Removes any job but the running one; false when there is nothing to do. These changes read the folder
    // first: a job another window has removed or written anew since is not touched (false), and the list shows
    // the folder as it is.
    bool remove(size_t index);
    // Reorder works on waiting jobs only; false when there is nothing to do.
    bool move_up(size_t index);
    bool move_down(size_t index);
    // A job that has ended (done, failed or stopped) waits again, last in the queue, kept under a new name; false
    // when it has not ended, or could not be kept.
    bool run_again(size_t index);

    // The job that runs, if one does.
    std::optional<size_t> running() const;
    size_t waiting_count() const;

    // The first waiting job, which is next to run.
    std::optional<size_t> next_waiting() const;
    bool any_waiting() const { return next_waiting().has_value(); }
    // The job at `index` starts, reaches a pass or a percent, or ends.
    void start(size_t index);
    void reach_pass(size_t index, long pass, int32_t count);
    void reach_percent(size_t index, int percent);
    void end(size_t index, const core::JobOutcome& outcome);
    // The job at `index` did not get to its end because Kovrel quit: it waits again, first in the queue.
    void put_back(size_t index);
    // Forgets the jobs that have ended, before a new run.
    void drop_ended();

  private:
    // Reads the folder anew (under its lock): the other windows' new jobs join the queue, and a waiting job whose
    // file has gone (another window removed or ran it) leaves it.
    void merge_folder();
    // Before a change, under the folder's lock: a waiting job whose file another window has rewritten takes the
    // file's settings anew, and one whose file has gone leaves the queue. Returns where each job is now, by its
    // place before: nothing for one that has gone or was written anew, which a change the user asked for on the
    // list as it was must not touch.
    std::vector<std::optional<size_t>> follow_folder();
    // Writes a job's settings to its file: a new number above every name in the folder, or over its own file.
    bool write_job(QueuedJob& job);
    // Removes a job's file, when it is still the one the queue wrote or read.
    void remove_file(QueuedJob& job);
    void note(const std::string& name);

    std::string folder_;
    std::vector<QueuedJob> jobs_;
    std::optional<size_t> highest_number_;  // the highest number of a name in the folder, the queue's or not
    std::vector<std::string> named_;        // the names told about already
    std::vector<std::string> notices_;
};

}  // namespace kovrel::ui
