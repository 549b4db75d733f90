// The "queue" page: the queued jobs with their states, buttons that remove and reorder the waiting ones, and the
// button that runs the queue. It shows a JobQueue that the main window owns and runs.
#pragma once

#include <QWidget>

class QListWidget;
class QPushButton;

namespace kovrel::ui {

class JobQueue;

class QueuePage final : public QWidget {
    Q_OBJECT
  public:
    explicit QueuePage(JobQueue& queue, QWidget* parent = nullptr);

    // Shows the queue as it is now, keeping the selected row.
    void refresh();

  signals:
    void run_requested();

  private:
    // Runs a remove or a move on the selected job; the selection follows the job to `row + shift`.
    void change_selected(bool (JobQueue::*change)(size_t), int shift);
    void enable_buttons();

    JobQueue& queue_;
    QListWidget* list_ = nullptr;
    QPushButton* up_ = nullptr;
    QPushButton* down_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* run_ = nullptr;
};

}  // namespace kovrel::ui
