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
    QueueRunner(QWidget& window, const WindowRefs& refs, const GadgetFields& fields, WindowJob& job,
                core::MessageSink& out);

    // Reads the kept queue off the GUI thread; a change of the queue before it has come waits for the reading.
    void read_kept_queue_later();

    void add_to_queue();
    void run_queue();
    const JobQueue& queue() const { return queue_; }

    // QueuedJobs: the job that runs is the queue's.
    bool queue_running() const override { return queued_job_.has_value(); }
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
    const GadgetFields& fields_;
    WindowJob& job_;
    core::MessageSink& out_;
    JobQueue queue_;
    QueuePage* page_ = nullptr;
    std::optional<size_t> queued_job_;  // the queue runs: the job it runs now
    bool queue_stopped_ = false;        // the user stopped a queued job: no more are started
    OffThread reading_;                 // reads the kept queue
};

}  // namespace kovrel::ui
