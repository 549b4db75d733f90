// The window's queue: "add to queue" keeps a copy of the current settings as a waiting job; running it encodes each
// waiting job's own settings as "encode" does, one job after another, while the pages keep the user's. The queue's
// page, the kept queue read at start-up, and the line and the bar at the end of a run.
#pragma once

#include <QObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/job_outcome.h"
#include "core/message_sink.h"
#include "ui/job_queue.h"
#include "ui/off_thread.h"
#include "ui/window_job.h"

class QWidget;

namespace kovrel::ui {

class GadgetFields;
class QueuePage;
struct WindowRefs;

class QueueRunner final : public QObject, public QueuedJobs {
    Q_OBJECT
  public:
    // Adds the queue's page to the window's pages; its jobs run through `job`.
    QueueRunner(QWidget& window, const WindowRefs& refs, GadgetFields& fields, WindowJob& job, core::MessageSink& out);

    // Reads the kept queue off the GUI thread; a change of the queue before it has come waits for the reading.
    void read_kept_queue_later();

    void add_to_queue();
    void run_queue();
    // A job that has ended waits again, last in the queue.
    void run_again(size_t index);
    // Puts a job's settings into the pages, where the user can change them and add them again; not while a job
    // has the pages.
    void edit_job(size_t index);
    const JobQueue& queue() const { return queue_; }

    // QueuedJobs: the job that runs is the queue's.
    bool queue_running() const override { return queue_runs_; }
    void job_stopping() override;
    void pass_started(long pass, int32_t count) override;
    void job_ended(const core::JobOutcome& outcome) override;

  signals:
    // A run of the queue has ended: its outcome line.
    void ended(const QString& line);

  private:
    void take_kept_queue();
    // Names, once each, the files of the queue's folder that the queue leaves alone.
    void tell_notices();
    void run_next_queued();
    void end_queue();

    QWidget& window_;
    const WindowRefs& refs_;
    GadgetFields& fields_;
    WindowJob& job_;
    core::MessageSink& out_;
    JobQueue queue_;
    QueuePage* page_ = nullptr;
    QWidget* tab_ = nullptr;      // the queue's tab: the page in its scroll area
    bool queue_runs_ = false;     // the queue runs: its running job is the one the run started
    bool queue_stopped_ = false;  // the user stopped a queued job: no more are started
    OffThread reading_;           // reads the kept queue
};

}  // namespace kovrel::ui
