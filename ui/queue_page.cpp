#include "ui/queue_page.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/gadgets.h"
#include "ui/job_queue.h"

namespace kovrel::ui {
namespace {}  // namespace

QueuePage::QueuePage(JobQueue& queue, QWidget* parent) : QWidget(parent), queue_(queue) {
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("queueList"));
    list_->setAccessibleName(tr("the queued jobs"));
    up_ = named_button(tr("move &up"), "moveUpButton", tr("move the job up"));
    down_ = named_button(tr("move &down"), "moveDownButton", tr("move the job down"));
    remove_ = named_button(tr("&remove"), "removeJobButton", tr("remove the job from the queue"));
    run_ = named_button(tr("run &queue"), "runQueueButton", tr("run the waiting jobs"));

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {up_, down_, remove_}) {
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
    connect(run_, &QPushButton::clicked, this, &QueuePage::run_requested);
    connect(list_, &QListWidget::currentRowChanged, this, &QueuePage::enable_buttons);
    refresh();
}

void QueuePage::refresh() {
    const int row = list_->currentRow();
    list_->clear();
    for (const QueuedJob& job : queue_.jobs()) {
        list_->addItem(to_qstring(job_title(job.settings) + " \xc2\xb7 " + state_text(job)));
    }
    list_->setCurrentRow(std::min(row, list_->count() - 1));
    enable_buttons();
}

void QueuePage::change_selected(bool (JobQueue::*change)(size_t), int shift) {
    const int row = list_->currentRow();
    if (row < 0 || !(queue_.*change)(static_cast<size_t>(row))) {
        return;
    }
    refresh();
    list_->setCurrentRow(std::clamp(row + shift, 0, list_->count() - 1));
}

void QueuePage::enable_buttons() {
    const int row = list_->currentRow();
    const auto& jobs = queue_.jobs();
    const auto waiting = [&jobs](int index) {
        return index >= 0 && index < static_cast<int>(jobs.size()) &&
               jobs[static_cast<size_t>(index)].state == QueuedJob::State::waiting;
    };
    remove_->setEnabled(waiting(row));
    up_->setEnabled(waiting(row) && waiting(row - 1));
    down_->setEnabled(waiting(row) && waiting(row + 1));
    run_->setEnabled(queue_.any_waiting());
}

}  // namespace kovrel::ui
