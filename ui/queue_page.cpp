/*
 * Shows the jobs of a JobQueue as list rows in the queue's order, so a row number is also the
 * index of its job. Moving and removing change the queue from here; running, running again and
 * editing are only asked for by signal. Each refresh rebuilds the list, sets which buttons can be
 * used and reports how many jobs wait. The queue is held by reference and must outlive the page.
 */
#include "ui/queue_page.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/gadgets.h"
#include "ui/job_queue.h"

namespace kovrel::ui {

QueuePage::QueuePage(JobQueue& queue, QWidget* parent) : QWidget(parent), queue_(queue) {
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("queueList"));
    list_->setAccessibleName(tr("the queued jobs"));
    up_ = named_button(tr("move &up"), "moveUpButton", tr("move the job up"));
    down_ = named_button(tr("move &down"), "moveDownButton", tr("move the job down"));
    remove_ = named_button(tr("&remove"), "removeJobButton", tr("remove the job from the queue"));
    run_again_ = named_button(tr("run &again"), "runAgainButton", tr("run the job again"));
    edit_ = named_button(tr("&edit"), "editJobButton", tr("put the job's settings into the pages"));
    run_ = named_button(tr("run &queue"), "runQueueButton", tr("run the waiting jobs"));

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {up_, down_, remove_, run_again_, edit_}) {
        buttons->addWidget(button);
    }
    buttons->addStretch();
    buttons->addWidget(run_);
    auto* page = new QVBoxLayout(this);
    page->addWidget(list_, 1);
    page->addLayout(buttons);

    connect(up_, &QPushButton::clicked, this, [this] { change_selected(&JobQueue::move_up, -1); });
    connect(down_, &QPushButton::clicked, this, [this] { change_selected(&JobQueue::move_down, 1); });
    connect(remove_, &QPushButton::clicked, this, [this] { change_selected(&JobQueue::remove, 0); });
    connect(run_again_, &QPushButton::clicked, this, [this] {
        if (const int row = selected_row(); row >= 0) {
            emit run_again_requested(static_cast<size_t>(row));
        }
    });
    connect(edit_, &QPushButton::clicked, this, [this] {
        if (const int row = selected_row(); row >= 0) {
            emit edit_requested(static_cast<size_t>(row));
        }
    });
    connect(run_, &QPushButton::clicked, this, &QueuePage::run_requested);
    connect(list_, &QListWidget::currentRowChanged, this, &QueuePage::enable_buttons);
    // The `shown` signal sent from here reaches nobody, as nothing can be connected before the
    // constructor ends; QueueRunner refreshes once more after connecting.
    refresh();
}

void QueuePage::refresh() {
    // Read before clear(), which drops the current row.
    const int row = list_->currentRow();
    list_->clear();
    for (const QueuedJob& job : queue_.jobs()) {
        list_->addItem(to_qstring(job_title(job.settings) + " \xc2\xb7 " + state_text(job)));
    }
    // If the last of three jobs has gone, row 2 becomes min(2, 1) = 1. With nothing selected, or
    // no jobs left, the result is -1, which selects nothing.
    list_->setCurrentRow(std::min(row, list_->count() - 1));
    // Needed besides the signal from the list: with no row selected the current row does not
    // change, yet the run button may have to.
    enable_buttons();
    emit shown(queue_.waiting_count());
}

// Also checked against the queue, whose length can differ from the list's until the next refresh.
int QueuePage::selected_row() const {
    const int row = list_->currentRow();
    return row >= 0 && row < static_cast<int>(queue_.jobs().size()) ? row : -1;
}

// `change` returns false when the queue did not do it, and the list then stays untouched. refresh
// keeps the row number rather than the job, so the selection is moved afterwards: a job moved up
// from row 2 is selected at row 1.
void QueuePage::change_selected(bool (JobQueue::*change)(size_t), int shift) {
    const int row = selected_row();
    if (row < 0 || !(queue_.*change)(static_cast<size_t>(row))) {
        return;
    }
    refresh();
    list_->setCurrentRow(std::clamp(row + shift, 0, list_->count() - 1));
}

void QueuePage::enable_buttons() {
    const int row = selected_row();
    const auto& jobs = queue_.jobs();
    // Answers false for an index with no job, so the tests below can ask about row - 1 and row + 1
    // without checks of their own.
    const auto in_state = [&jobs](int index, auto test) {
        return index >= 0 && index < static_cast<int>(jobs.size()) && test(jobs[static_cast<size_t>(index)].state);
    };
    const auto waiting = [&](int index) {
        return in_state(index, [](QueuedJob::State state) { return state == QueuedJob::State::waiting; });
    };
    const auto not_running = [&](int index) {
        return in_state(index, [](QueuedJob::State state) { return state != QueuedJob::State::running; });
    };
    const auto ended = [&](int index) {
        return in_state(index, [](QueuedJob::State state) {
            return state != QueuedJob::State::running && state != QueuedJob::State::waiting;
        });
    };
    remove_->setEnabled(not_running(row));
    edit_->setEnabled(not_running(row));
    run_again_->setEnabled(ended(row));
    // A job moves only past another waiting one. Below a running job the button is off, and so it
    // is in row 0, where the neighbour would be -1.
    up_->setEnabled(waiting(row) && waiting(row - 1));
    down_->setEnabled(waiting(row) && waiting(row + 1));
    run_->setEnabled(queue_.any_waiting());
}

}  // namespace kovrel::ui
