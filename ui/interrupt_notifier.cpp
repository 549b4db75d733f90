#include "ui/interrupt_notifier.h"

namespace kovrel::ui {

std::unique_ptr<InterruptNotifier> InterruptNotifier::install() {
    // Ctrl-C always ends the window, also when Kovrel was started with SIGINT ignored. A logout, a closed terminal
    // or a plain kill end it the same way, with the end of a running job, unless they were ignored at start
    // (nohup).
    std::unique_ptr<platform::SignalPipe> pipe =
        platform::SignalPipe::install_stop_signals(platform::IgnoredAtStart::caught);
    if (pipe == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<InterruptNotifier>(new InterruptNotifier(std::move(pipe)));
}

InterruptNotifier::InterruptNotifier(std::unique_ptr<platform::SignalPipe> pipe)
    : pipe_(std::move(pipe)), notifier_(std::make_unique<QSocketNotifier>(pipe_->fd(), QSocketNotifier::Read)) {
    connect(notifier_.get(), &QSocketNotifier::activated, this, &InterruptNotifier::drain);
}

InterruptNotifier::~InterruptNotifier() {
    notifier_.reset();  // before the pipe's descriptor closes
}

void InterruptNotifier::drain() {
    pipe_->take();
    emit interrupted();
}

}  // namespace kovrel::ui
