// Ctrl-C for the main loop: SIGINT is turned into a byte on a pipe that a QSocketNotifier watches, so the loop
// learns of it between events instead of inside a signal handler.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace kovrel::ui {

class InterruptNotifier final : public QObject {
    Q_OBJECT
  public:
    // Null when the pipe or the handler cannot be set up. Only one may exist at a time.
    static std::unique_ptr<InterruptNotifier> install();
    ~InterruptNotifier() override;  // puts the previous SIGINT handling back

  signals:
    void interrupted();

  private:
    InterruptNotifier(int read_fd, int write_fd);
    void drain();

    int read_fd_ = -1;
    int write_fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kovrel::ui
