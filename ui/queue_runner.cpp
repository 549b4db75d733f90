#include "ui/queue_runner.h"

#include <QMetaObject>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ui/gadget_fields.h"
#include "ui/gadgets.h"
#include "ui/job_progress.h"
#include "ui/outcome_bar.h"
#include "ui/queue_page.h"
#include "ui/window_refs.h"

namespace kovrel::ui {

QueueRunner::QueueRunner(QWidget& window, const WindowRefs& refs, const GadgetFields& fields, WindowJob& job,
                         core::MessageSink& out)
    : window_(window), refs_(refs), fields_(fields), job_(job), out_(out), queue_(queue_folder()) {
    page_ = new QueuePage(queue_);
    page_->setObjectName(QStringLiteral("queuePage"));
    refs_.main_register->addTab(page_, QStringLiteral("queue"));
    connect(page_, &QueuePage::run_requested, this, &QueueRunner::run_queue);
    connect(refs_.job_progress, &JobProgress::percent_seen, this, [this](int percent) {
        if (queued_job_) {
            queue_.reach_percent(*queued_job_, percent);
            page_->refresh();
        }
    });
    job_.set_queue(this);
}

void QueueRunner::read_kept_queue_later() {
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
    queue_stopped_ = false;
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
    queued_job_ = next;
    queue_.start(*next);
    page_->refresh();
    // The job's own settings go straight to the run: the pages keep the user's. The destination must not be the
    // source of another job of the queue.
    std::vector<std::string> other_sources;
    for (size_t i = 0; i < queue_.jobs().size(); ++i) {
        if (i != *next && queue_.jobs()[i].state == QueuedJob::State::waiting) {
            other_sources.push_back(queue_.jobs()[i].settings.srcfile);
        }
    }
    job_.start_job(queue_.jobs().at(*next).settings, other_sources);
}

void QueueRunner::job_stopping() {
    queue_stopped_ = queue_running();
}

void QueueRunner::pass_started(long pass, int32_t count) {
    queue_.reach_pass(*queued_job_, pass, count);
    page_->refresh();
}

void QueueRunner::job_ended(const core::JobOutcome& outcome) {
    if (job_.exiting()) {
        // Quitting is no verdict on the job: the next start finds it waiting.
        queue_.put_back(*std::exchange(queued_job_, std::nullopt));
        return;
    }
    queue_.end(*queued_job_, outcome);
    page_->refresh();
    // After the run has finished with this job's end.
    QMetaObject::invokeMethod(this, &QueueRunner::run_next_queued, Qt::QueuedConnection);
}

void QueueRunner::end_queue() {
    queued_job_.reset();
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
    refs_.outcome_bar->show_queue_end(line, details, failed == 0 && stopped == 0);
    refs_.main_register->setCurrentWidget(page_);
    if (!window_.isActiveWindow()) {
        job_.notify(tr("Kovrel: queue ended"), line);
    }
    emit ended(line);
}

}  // namespace kovrel::ui
