// The console window "encoding...": the other side of the pty on which every pass's shell runs, shown as a
// terminal. Opened once at start-up from the console description and kept until shut-down.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "runner/console.h"
#include "runner/pty/output_backlog.h"
#include "runner/pty/pty.h"
#include "runner/pty/pty_reader.h"
#include "ui/console/terminal_model.h"
#include "ui/console/terminal_view.h"

class QEventLoop;
class QScrollBar;

namespace kovrel::ui {

// The character a job's separator line is drawn with (UTF-8): a line of the terminal holding it is that line.
inline constexpr std::string_view separator_rule = "\u2500";

// `wanted` moved (and, when larger, shrunk) so that it lies inside `available`.
QRect place_inside(const QRect& wanted, const QRect& available);

// Where the console opens beside the main window: frames, in the coordinates of the screen's `available` area.
// The console goes clear of `main_frame` at its size where the screen has room, else shrunk towards `smallest`
// (narrower in a strip beside the window, lower in one below it); where the main window leaves no such room it
// goes over the main window as large as it is, clear of `keep_clear` (the busy page's bars, figures and stop
// button, and what is above them) and covering the least of the rest; only a screen too small for even that puts it
// where it covers the least of them. Always inside `available`; on the right of the main window before below it, left
// of it and above.
QRect console_place(const QRect& main_frame, const QRect& keep_clear, const QSize& console, const QSize& smallest,
                    const QRect& available);

// What the console keeps clear of as it opens: the main window's frame and the part of it never to cover, the
// screen's available area, and the window manager's frame around a window (the console's own is not known
// before it first shows).
struct ConsoleNeighbour {
    QRect frame;
    QRect keep_clear;
    QRect available;
    QMargins frame_margins;
};

class ConsoleWindow : public QWidget {
    Q_OBJECT

  public:
    static constexpr int scrollback_lines = 5000;
    // A thread drains the pty as fast as the children write; what the terminal has not shown yet waits in a
    // backlog, of which the oldest is dropped in a flood (runner::OutputBacklog). Its bounds: a few MB, far more
    // lines of ordinary text than the scrollback holds; and the scrollback plus more than twice any screen's rows,
    // since older lines would have scrolled out of the window anyway.
    static constexpr std::size_t backlog_limit_bytes = 4 * 1024 * 1024;
    static constexpr std::size_t backlog_limit_lines = scrollback_lines + 1000;
    // The terminal is fed from the backlog in pieces of this size, for at most this long between two turns of
    // the event loop, so the window stays responsive however far behind the emulation is.
    static constexpr std::size_t feed_piece_bytes = 16 * 1024;
    static constexpr int feed_slice_ms = 8;
    // At most about 60 repaints a second, however fast output arrives.
    static constexpr int repaint_interval_ms = 16;
    // The window opens at least this many columns wide, whatever width the description asks for: mencoder's
    // status line fits in 80, and in fewer it wraps at each update instead of being rewritten in place.
    static constexpr int min_columns = 80;
    // What the console says while shut-down waits for it (WAIT).
    static constexpr const char* wait_notice = "Kovrel has ended: close this window when you have read it.";

    // Opens the pty, starts draining it and opens the window; with AUTO the window stays hidden until output
    // arrives. nullptr when no pty can be opened or drained (the reason is on standard error).
    static std::unique_ptr<ConsoleWindow> create(const runner::ConsoleDescription& description);
    ~ConsoleWindow() override;

    // What each pass's shell gets as its console.
    runner::Console console() const { return {pty_->slave_path()}; }
    runner::Pty& pty() { return *pty_; }
    const TerminalModel& terminal() const { return model_; }
    TerminalView& view() { return *view_; }

    const runner::OutputBacklog& backlog() const { return backlog_; }
    // Runs on the GUI thread before each piece of output is fed to the terminal: the window's job reads the
    // encoder's progress there, and a test can make the emulation as slow as it likes.
    void set_feed_hook(std::function<void(std::string_view)> hook) { feed_hook_ = std::move(hook); }

    // Each time the console opens it asks `neighbour` where the main window is, and goes beside it by
    // console_place, unless the place it has (one the user chose, say) already lies clear of the main window. An
    // empty function, or one that answers nothing, leaves the console where it is.
    void keep_beside(std::function<std::optional<ConsoleNeighbour>()> neighbour) { neighbour_ = std::move(neighbour); }
    // The least the console is shrunk to beside the main window: min_columns wide, smallest_rows high.
    static constexpr int smallest_rows = 10;
    QSize smallest_size() const { return smallest_; }
    // The size the console opens at where there is room: the description's, at least min_columns wide.
    QSize opening_size() const { return opening_size_; }
    void setVisible(bool visible) override;

    // A separator line naming the job, written by Kovrel into the terminal below everything already read from the
    // pty; the view scrolls to the bottom. Call it before the job's first pass starts, so that all the job's
    // output comes after the line. It does not show a hidden window (AUTO waits for the encoder's output).
    void begin_job(const QString& description);

    QString screen_text() const { return model_.screen_text(); }
    QStringList scrollback_text() const { return model_.scrollback_text(); }

    // WAIT: at shut-down this window is on screen and stays until the user closes it.
    bool is_shown_for_wait() const { return description_.wait_at_exit && isVisible(); }
    // Shut-down's closing of the console: returns once a console shown for WAIT was closed by the user or its wait
    // was ended (running the event loop meanwhile), then hides the window; output that still arrives no longer
    // shows it.
    void shut_down();
    // Ends shut-down's WAIT as the user's close would, or keeps it from starting: a stop signal ends Kovrel at
    // once, also while the console waits, or a console out of sight would keep an invisible Kovrel.
    void end_wait();

  signals:
    // The user closed the window (CLOSE); it is hidden, nothing is lost and the pty stays open.
    void closed_by_user();
    // Output read from the pty has reached the terminal.
    void output_arrived();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    enum class NoticeStyle : std::uint8_t { separator, message };

    // A line of Kovrel's own, to be written into the terminal at its place in the pty's output.
    struct Notice {
        std::uint64_t at = 0;  // in bytes of the pty's output: what comes before it
        QString text;
        NoticeStyle style = NoticeStyle::message;
    };

    ConsoleWindow(const runner::ConsoleDescription& description, std::unique_ptr<runner::Pty> pty);
    void place_beside_neighbour();
    // Feeds the backlog to the terminal for one time slice; asks for another turn when output is left.
    void feed();
    void update_scroll_bar();
    // How far into the pty's output the terminal has got: every byte read was taken for it or dropped.
    std::uint64_t output_consumed() const { return taken_bytes_ + backlog_.dropped_bytes(); }
    void add_notice(const QString& text, NoticeStyle style);
    // Writes the notices whose place the terminal has reached.
    void write_due_notices();
    void write_notice(const Notice& notice);

    runner::ConsoleDescription description_;
    std::unique_ptr<runner::Pty> pty_;
    runner::OutputBacklog backlog_{backlog_limit_bytes, backlog_limit_lines};
    TerminalModel model_;
    TerminalView* view_ = nullptr;
    QScrollBar* scroll_bar_ = nullptr;
    QTimer feed_timer_;
    QTimer repaint_timer_;
    std::function<void(std::string_view)> feed_hook_;
    std::function<std::optional<ConsoleNeighbour>()> neighbour_;
    QSize opening_size_;  // the size the description asks for, at least min_columns wide
    QSize smallest_;
    bool shown_before_ = false;
    bool shutting_down_ = false;
    QEventLoop* wait_loop_ = nullptr;  // shut-down's WAIT, while it runs
    bool wait_ended_ = false;          // a stop signal came: shut-down does not wait
    std::deque<Notice> notices_;       // in the order of their places
    std::uint64_t taken_bytes_ = 0;
    // A piece taken from the backlog is on its way to the terminal (the feed hook may add a notice meanwhile).
    bool feeding_ = false;
    // Started once the window is complete; stopped first, before anything it wakes goes away.
    std::unique_ptr<runner::PtyReader> reader_;
};

}  // namespace kovrel::ui
