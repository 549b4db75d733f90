// The busy page's view of a running job, under its progress text: a bar for the whole job (its passes weighing
// the same) and one for the pass, a line of figures (percent, elapsed time, time left, frames per second, the
// output's size so far), and the stop button. Before the encoder's first status line the bars only show that
// something is going on, never a false 0%.
#pragma once

#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

#include "runner/job_run.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace kovrel::ui {

// "0:07", "12:34", "1:02:03"
QString clock_text(std::chrono::seconds time);

class JobProgress final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int refresh_interval_ms = 250;
    static constexpr int bar_steps = 1000;

    explicit JobProgress(QWidget* parent = nullptr);

    // Where the running job's progress is read, at every refresh.
    void set_source(std::function<runner::RunProgress()> source) { source_ = std::move(source); }
    // A job starts: its elapsed time counts from now.
    void start_job();
    // Pass `pass` of `count` has started.
    void start_pass(long pass, int32_t count);
    // The job has ended: nothing more is measured.
    void finish();
    // How long the job has run.
    std::chrono::steady_clock::duration job_elapsed() const;

    QString figures_text() const;

  signals:
    // The stop button, or Escape while the busy page shows.
    void stop_requested();
    // A status line of the encoder's was read: how much of the pass is done, 0 to 100.
    void percent_seen(int percent);

  private:
    void refresh();

    using Clock = std::chrono::steady_clock;
    std::function<runner::RunProgress()> source_;
    std::uint64_t seen_serial_ = 0;
    QProgressBar* job_bar_ = nullptr;
    QProgressBar* pass_bar_ = nullptr;
    QLabel* figures_ = nullptr;
    QPushButton* stop_button_ = nullptr;
    QTimer timer_;
    Clock::time_point job_start_{};
    long pass_ = 1;
    int32_t count_ = 1;
};

}  // namespace kovrel::ui
