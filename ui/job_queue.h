// The window's queue of jobs: copies of the settings, each with how far it has got, run one after another. No
// widgets here: the queue page shows it and the main window runs it. The waiting jobs are kept as settings files
// in a folder of their own, named so that their order is the order of the names, and found again at start-up.
#pragma once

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

struct QueuedJob {
    enum class State { waiting, running, done, failed, stopped };
    core::EncodeSettings settings;
    State state = State::waiting;
    long pass = 0;       // running: the pass that runs
    int32_t count = 0;   // running: the job's number of passes
    int percent = -1;    // running: how much of the pass is done, when the encoder has said
    std::string reason;  // failed: why the pass failed, or why the job was refused
};

// "waiting", "pass 1 of 2, 40%", "done", "failed: WHY", "stopped".
std::string state_text(const QueuedJob& job);
// What the list shows of a job: "in.avi -> out.avi".
std::string job_title(const core::EncodeSettings& settings);

// What the queue's folder keeps: the waiting jobs in the order of their names, and the highest number of a name.
// A file that is not a whole settings file is left where it is and not queued. Reads files only: safe off the GUI
// thread.
struct KeptQueue {
    std::vector<core::EncodeSettings> jobs;
    size_t highest_number = 0;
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
    // Adds a waiting job at the end; false when it could not be kept.
    bool add(const core::EncodeSettings& settings);
    // Remove and reorder work on waiting jobs only; false when there is nothing to do.
    bool remove(size_t index);
    bool move_up(size_t index);
    bool move_down(size_t index);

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
    // Writes the waiting and running jobs as files 0001.prefs, 0002.prefs, ... and removes the queue's files
    // beyond them: a running job stays kept until it ends, so a crash does not lose it.
    bool keep();

    std::string folder_;
    std::vector<QueuedJob> jobs_;
    size_t kept_files_ = 0;  // how many numbered files keep() wrote last
};

}  // namespace kovrel::ui
