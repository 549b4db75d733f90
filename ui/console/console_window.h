// The console window "encoding...": the other side of the pty on which every pass's shell runs, shown as a
// terminal. Opened once at start-up from the console specification and kept until shut-down.
#pragma once

#include <QRect>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

#include "runner/console.h"
#include "runner/pty/pty.h"
#include "ui/console/terminal_model.h"
#include "ui/console/terminal_view.h"

class QScrollBar;

namespace kovrel::ui {

// `wanted` moved (and, when larger, shrunk) so that it lies inside `available`.
QRect place_inside(const QRect& wanted, const QRect& available);

class ConsoleWindow : public QWidget {
    Q_OBJECT

  public:
    static constexpr int scrollback_lines = 5000;
    // The pty is drained in batches of at most this many bytes between two turns of the event loop.
    static constexpr std::size_t read_batch_bytes = 256 * 1024;
    // At most about 60 repaints a second, however fast output arrives.
    static constexpr int repaint_interval_ms = 16;

    // Opens the pty and the window; with AUTO the window stays hidden until output arrives. nullptr when no pty
    // can be opened (the reason is on standard error).
    static std::unique_ptr<ConsoleWindow> create(const runner::ConsoleSpec& spec);

    // What each pass's shell gets as its console.
    runner::Console console() const { return {pty_->slave_path()}; }
    runner::Pty& pty() { return *pty_; }
    const TerminalModel& terminal() const { return model_; }
    TerminalView& view() { return *view_; }

    QString screenText() const { return model_.screenText(); }
    QStringList scrollbackText() const { return model_.scrollbackText(); }

    // WAIT: at shut-down this window is on screen and stays until the user closes it.
    bool isShownForWait() const { return spec_.wait_at_exit && isVisible(); }
    // Shut-down's closing of the console: returns once a console shown for WAIT was closed by the user (running
    // the event loop meanwhile), then hides the window; output that still arrives no longer shows it.
    void shutDown();

  signals:
    // The user closed the window (CLOSE); it is hidden, nothing is lost and the pty stays open.
    void closedByUser();
    // Output read from the pty has reached the terminal.
    void outputArrived();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    ConsoleWindow(const runner::ConsoleSpec& spec, std::unique_ptr<runner::Pty> pty);
    void drain();
    void updateScrollBar();

    runner::ConsoleSpec spec_;
    std::unique_ptr<runner::Pty> pty_;
    TerminalModel model_;
    TerminalView* view_ = nullptr;
    QScrollBar* scroll_bar_ = nullptr;
    QSocketNotifier output_notifier_;
    QTimer repaint_timer_;
    std::vector<char> read_buffer_;
    bool shutting_down_ = false;
};

}  // namespace kovrel::ui
