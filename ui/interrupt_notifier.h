// Ctrl-C for the main loop, and the other signals that ask a program to end (SIGHUP, SIGTERM): they arrive through
// a signal pipe that a QSocketNotifier watches, so the loop learns of them between events instead of inside a
// signal handler.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

#include "platform/signal_pipe.h"

namespace kovrel::ui {

class InterruptNotifier final : public QObject {
    Q_OBJECT
  public:
    // Null when the pipe or the handler cannot be set up. Only one may exist at a time.
    static std::unique_ptr<InterruptNotifier> install();
    ~InterruptNotifier() override;  // puts the previous handling of the signals back

  signals:
    void interrupted();

  private:
    explicit InterruptNotifier(std::unique_ptr<platform::SignalPipe> pipe);
    void drain();

    std::unique_ptr<platform::SignalPipe> pipe_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kovrel::ui
