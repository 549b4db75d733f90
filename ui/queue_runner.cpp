/*
 * Runs the queued jobs one after another through WindowJob and keeps the queue's page up to date.
 * run_queue starts a chain: run_next_queued starts a job, job_ended records its outcome and
 * schedules run_next_queued again, and end_queue sums up once no job waits or the user has
 * stopped. `queue_runs_` holds from the first start to that summing up or to quitting, and
 * `queue_stopped_` breaks the chain after the current job. Adding, running and editing first see
 * to it that the queue kept from before has been taken in.
 */
#include "ui/queue_runner.h"

#include <QMetaObject>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/field_access.h"
#include "ui/gadget_fields.h"
#include "ui/gadgets.h"
#include "ui/job_progress.h"
#include "ui/outcome_bar.h"
#include "ui/pages.h"
#include "ui/queue_page.h"
#include "ui/window_refs.h"

namespace kovrel::ui {

// `queue_` is made before the body runs, as the page keeps a reference to it. The signals are
// connected before the refresh at the end, so that the first count reaches the tab's title.
QueueRunner::QueueRunner(QWidget& window, const WindowRefs& refs, GadgetFields& fields, WindowJob& job,
                         core::MessageSink& out)
    : window_(window), refs_(refs), fields_(fields), job_(job), out_(out), queue_(queue_folder()) {
    page_ = new QueuePage(queue_);
    page_->setObjectName(QStringLiteral("queuePage"));
    // The register holds the scroll area and not the page in it, so the tab is found again by
    // `tab_`.
    tab_ = scrolling(page_, "queueScrollArea", tr("the queue"));
    refs_.main_register->addTab(tab_, QStringLiteral("queue"));
    connect(page_, &QueuePage::run_requested, this, &QueueRunner::run_queue);
    connect(page_, &QueuePage::run_again_requested, this, &QueueRunner::run_again);
    connect(page_, &QueuePage::edit_requested, this, &QueueRunner::edit_job);
    connect(page_, &QueuePage::shown, this, [this](size_t waiting) {
        // The count shows from any page, so that "add to queue" is seen to have worked.
        refs_.main_register->setTabText(refs_.main_register->indexOf(tab_),
                                        waiting == 0 ? tr("queue") : tr("queue (%1)").arg(waiting));
    });
    connect(refs_.job_progress, &JobProgress::percent_seen, this, [this](int percent) {
        // Both tests are needed to leave out the progress of a job started from the pages, which
        // belongs to no row of the queue.
        if (const std::optional<size_t> running = queue_.running(); queue_runs_ && running) {
            queue_.reach_percent(*running, percent);
            page_->refresh();
        }
    });
    job_.set_queue(this);
    page_->refresh();
}

void QueueRunner::read_kept_queue_later() {
    // The reading part gets its own copy of the folder and touches nothing of this object; the
    // queue and the page change only in the second part.
    reading_.run([folder = queue_.folder()] { return read_kept_queue(folder); },
                 [this](KeptQueue kept) {
                     queue_.take_kept(std::move(kept));
                     page_->refresh();
                     tell_notices();
                 });
}

void QueueRunner::take_kept_queue() {
    reading_.finish();
}

void QueueRunner::add_to_queue() {
    take_kept_queue();
    if (queue_running()) {
        return;  // the pages hold a queued job's settings, not the user's
    }
    if (!queue_.add(fields_.current_settings())) {
        job_.tell_problem(tr("the job could not be kept in %1\n").arg(to_qstring(queue_folder())));
    }
    page_->refresh();
    tell_notices();
}

void QueueRunner::run_again(size_t index) {
    take_kept_queue();
    if (!queue_.run_again(index)) {
        // A refusal is passed over for an index without a job and for a job that runs or waits.
        // Only for an ended job is it reported as a failure to keep it.
        if (index < queue_.jobs().size() && queue_.jobs()[index].state != QueuedJob::State::running &&
            queue_.jobs()[index].state != QueuedJob::State::waiting) {
            job_.tell_problem(tr("the job could not be kept in %1\n").arg(to_qstring(queue_folder())));
        }
    }
    page_->refresh();
    tell_notices();
}

void QueueRunner::edit_job(size_t index) {
    take_kept_queue();
    if (!settings_usable(refs_) || index >= queue_.jobs().size() ||
        queue_.jobs()[index].state == QueuedJob::State::running) {
        return;
    }
    // The pages are filled from a copy, so the job in the queue stays as it is, whatever is then
    // changed in the pages.
    core::EncodeSettings settings = queue_.jobs()[index].settings;
    const core::SettingsAccess access(settings);
    core::copy_fields(access, fields_);
    refs_.main_register->setCurrentIndex(0);  // the inout page: the job's source and destination
}

void QueueRunner::tell_notices() {
    for (const std::string& notice : queue_.take_notices()) {
        out_.write(notice);
        job_.tell_problem(to_qstring(notice));
    }
}

void QueueRunner::run_queue() {
    take_kept_queue();
    if (queue_running() || job_.busy() || !queue_.any_waiting()) {
        return;
    }
    // A stop left over from the last run would otherwise end this one before its first job.
    queue_stopped_ = false;
    // Jobs that ended in an earlier run go now, so that the counts in end_queue are of this run
    // alone.
    queue_.drop_ended();
    job_.clear_outcome();
    run_next_queued();
}

void QueueRunner::run_next_queued() {
    const std::optional<size_t> next = queue_stopped_ ? std::nullopt : queue_.next_waiting();
    if (!next) {
        end_queue();
        return;
    }
    queue_runs_ = true;
    // Marked as running before start_job is called, since pass_started and job_ended find their
    // job through queue_.running().
    queue_.start(*next);
    page_->refresh();
    // The job's own settings go straight to the run: the pages keep the user's. The destination must not be the
    // source of another job of the queue.
    std::vector<std::string> other_sources;
    // Ended jobs no longer need their source. With job 0 done, job 1 about to start and job 2
    // waiting, only the source of job 2 is listed.
    for (size_t i = 0; i < queue_.jobs().size(); ++i) {
        if (i != *next && queue_.jobs()[i].state == QueuedJob::State::waiting) {
            other_sources.push_back(queue_.jobs()[i].settings.srcfile);
        }
    }
    job_.start_job(queue_.jobs().at(*next).settings, other_sources);
}

// Does not end the queue itself: the stopped job still comes through job_ended, and the
// run_next_queued after it sees the flag and goes to end_queue.
void QueueRunner::job_stopping() {
    queue_stopped_ = queue_running();
}

void QueueRunner::pass_started(long pass, int32_t count) {
    if (const std::optional<size_t> running = queue_.running()) {
        queue_.reach_pass(*running, pass, count);
    }
    page_->refresh();
}

void QueueRunner::job_ended(const core::JobOutcome& outcome) {
    const std::optional<size_t> running = queue_.running();
    if (job_.exiting()) {
        // Quitting is no verdict on the job: the next start finds it waiting.
        queue_runs_ = false;
        if (running) {
            queue_.put_back(*running);
        }
        return;
    }
    if (running) {
        queue_.end(*running, outcome);
    }
    // A direct call would start the next job from inside the report of this one's end. Qt drops
    // the queued call if this object is destroyed first.
    page_->refresh();
    // After the run has finished with this job's end.
    QMetaObject::invokeMethod(this, &QueueRunner::run_next_queued, Qt::QueuedConnection);
}

// Counts the jobs by how they ended and gives each failed or stopped one a line of its own. Two
// done, one failed, one stopped and one left over read "queue ended: 2 done, 1 failed, 1 stopped,
// 1 waiting"; the last two parts are left out when they would be zero.
void QueueRunner::end_queue() {
    queue_runs_ = false;
    int done = 0;
    int failed = 0;
    int stopped = 0;
    QStringList details;
    for (const QueuedJob& job : queue_.jobs()) {
        if (job.state == QueuedJob::State::done) {
            ++done;
        } else if (job.state == QueuedJob::State::failed || job.state == QueuedJob::State::stopped) {
            ++(job.state == QueuedJob::State::failed ? failed : stopped);
            details << to_qstring(job_title(job.settings) + ": " + state_text(job));
        }
    }
    QString line = tr("queue ended: %1 done, %2 failed").arg(done).arg(failed);
    if (stopped > 0) {
        line += tr(", %1 stopped").arg(stopped);
    }
    if (queue_.any_waiting()) {
        line += tr(", %1 waiting")
                    .arg(std::count_if(queue_.jobs().cbegin(), queue_.jobs().cend(),
                                       [](const QueuedJob& job) { return job.state == QueuedJob::State::waiting; }));
    }
    out_.write(line.toStdString() + "\n");
    // Jobs still waiting do not count against "all done"; only failed and stopped ones do.
    refs_.outcome_bar->show_queue_end(line, details, failed == 0 && stopped == 0);
    refs_.main_register->setCurrentWidget(tab_);
    // With the window active the bar is in view already, so a notification is sent only when it is
    // not.
    if (!window_.isActiveWindow()) {
        job_.notify(tr("Kovrel: queue ended"), line);
    }
    emit ended(line);
}

}  // namespace kovrel::ui
