// The "queue" page: the queued jobs with their states, buttons that reorder the waiting ones, remove, run again or
// edit any that is not running, and the button that runs the queue. It shows a JobQueue that the main window owns
// and runs.
#pragma once

#include <QWidget>
#include <cstddef>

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
    // The job at `index` is to run again; the page shows the queue anew once the runner has done it.
    void run_again_requested(size_t index);
    // The job at `index` is to have its settings put into the pages.
    void edit_requested(size_t index);
    // The queue has been shown anew: this many jobs wait.
    void shown(size_t waiting);

  private:
    // Runs a remove or a move on the selected job; the selection follows the job to `row + shift`.
    void change_selected(bool (JobQueue::*change)(size_t), int shift);
    void enable_buttons();
    int selected_row() const;

    JobQueue& queue_;
    QListWidget* list_ = nullptr;
    QPushButton* up_ = nullptr;
    QPushButton* down_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* run_again_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* run_ = nullptr;
};

}  // namespace kovrel::ui
