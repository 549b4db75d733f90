#include "ui/console/console_window.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>

namespace kovrel::ui {

namespace {

// Kovrel's own text as it goes into the terminal: a control character (a file name may hold a line feed or an
// escape) would act on the terminal instead of showing.
std::string printable(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        out += ch.category() == QChar::Other_Control ? QChar(u'?') : ch;
    }
    return out.toStdString();
}

enum class Side : std::uint8_t { right, below, left, above };
constexpr std::array<Side, 4> sides{Side::right, Side::below, Side::left, Side::above};

bool across(Side side) {
    return side == Side::right || side == Side::left;
}

qint64 area(const QRect& rect) {
    return rect.isEmpty() ? 0 : qint64{rect.width()} * rect.height();
}

qint64 covered(const QRect& place, const QRect& other) {
    return area(place.intersected(other));
}

// The room between `next_to` and the edge of `available` on `side`.
int room_on(const QRect& next_to, Side side, const QRect& available) {
    switch (side) {
        case Side::right:
            return available.right() - next_to.right();
        case Side::below:
            return available.bottom() - next_to.bottom();
        case Side::left:
            return next_to.left() - available.left();
        case Side::above:
            return next_to.top() - available.top();
    }
    return 0;
}

// As much of `console` as the room on `side` holds, shrunk no further than `smallest`.
QSize fitted(QSize console, const QSize& smallest, Side side, int room, const QRect& available) {
    if (across(side)) {
        console.setWidth(std::min(console.width(), std::max(smallest.width(), room)));
    } else {
        console.setHeight(std::min(console.height(), std::max(smallest.height(), room)));
    }
    return console.boundedTo(available.size());
}

// A frame of `size` against `side` of `next_to`, level with its top or left edge, pulled inside `available`.
QRect against(const QRect& next_to, Side side, const QSize& size, const QRect& available) {
    QRect place(QPoint(), size);
    switch (side) {
        case Side::right:
            place.moveTopLeft({next_to.right() + 1, next_to.top()});
            break;
        case Side::below:
            place.moveTopLeft({next_to.left(), next_to.bottom() + 1});
            break;
        case Side::left:
            place.moveTopRight({next_to.left() - 1, next_to.top()});
            break;
        case Side::above:
            place.moveBottomLeft({next_to.left(), next_to.top() - 1});
            break;
    }
    return place_inside(place, available);
}

}  // namespace

QRect place_inside(const QRect& wanted, const QRect& available) {
    const int width = std::min(wanted.width(), available.width());
    const int height = std::min(wanted.height(), available.height());
    const int left = std::clamp(wanted.left(), available.left(), available.left() + available.width() - width);
    const int top = std::clamp(wanted.top(), available.top(), available.top() + available.height() - height);
    return {left, top, width, height};
}

QRect console_place(const QRect& main_frame, const QRect& keep_clear, const QSize& console, const QSize& smallest,
                    const QRect& available) {
    // Every place worth having, judged by: the least of the bars covered; then clear of the main window or not;
    // then the largest console; then the least of the main window covered. The first of two as good is taken.
    QRect best;
    std::tuple<qint64, bool, qint64, qint64> best_cost{};
    bool any = false;
    const auto consider = [&](const QRect& place) {
        const std::tuple<qint64, bool, qint64, qint64> cost{covered(place, keep_clear), place.intersects(main_frame),
                                                            -area(place), covered(place, main_frame)};
        if (!any || cost < best_cost) {
            best = place;
            best_cost = cost;
            any = true;
        }
    };
    for (const QRect& next_to : {main_frame, keep_clear}) {
        if (next_to.isEmpty()) {
            continue;
        }
        for (const Side side : sides) {
            const QSize size = fitted(console, smallest, side, room_on(next_to, side, available), available);
            consider(against(next_to, side, size, available));
        }
    }
    // A screen with no room beside either: the corner where the least is covered.
    const QSize least = smallest.boundedTo(console).boundedTo(available.size());
    const QPoint far(available.right() - least.width() + 1, available.bottom() - least.height() + 1);
    for (const QPoint& corner :
         {far, QPoint(available.left(), far.y()), QPoint(far.x(), available.top()), available.topLeft()}) {
        consider(QRect(corner, least));
    }
    return best;
}

std::unique_ptr<ConsoleWindow> ConsoleWindow::create(const runner::ConsoleDescription& description) {
    std::unique_ptr<runner::Pty> pty = runner::Pty::open();
    if (pty == nullptr) {
        std::fprintf(stderr, "console: cannot open a pty: %s\n", std::strerror(errno));
        return nullptr;
    }
    std::unique_ptr<ConsoleWindow> window(new ConsoleWindow(description, std::move(pty)));
    ConsoleWindow* const woken = window.get();
    // The wake-up crosses to the GUI thread through its event loop.
    window->reader_ = runner::PtyReader::start(*window->pty_, window->backlog_, [woken] {
        QMetaObject::invokeMethod(
            woken, [woken] { woken->feed(); }, Qt::QueuedConnection);
    });
    if (window->reader_ == nullptr) {
        std::fprintf(stderr, "console: cannot start reading the pty: %s\n", std::strerror(errno));
        return nullptr;
    }
    return window;
}

ConsoleWindow::ConsoleWindow(const runner::ConsoleDescription& description, std::unique_ptr<runner::Pty> pty)
    : description_(description), pty_(std::move(pty)), model_(24, 80, scrollback_lines) {
    setObjectName("consoleWindow");
    setWindowTitle(QString::fromUtf8(description_.title.data(), static_cast<qsizetype>(description_.title.size())));
    // Closing the console must never end Kovrel; the main window decides that.
    setAttribute(Qt::WA_QuitOnClose, false);
    if (!description_.close_button) {
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    }

    view_ = new TerminalView(model_, this);
    scroll_bar_ = new QScrollBar(Qt::Vertical, this);
    scroll_bar_->setObjectName("scrollbackScrollBar");
    scroll_bar_->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view_, 1);
    layout->addWidget(scroll_bar_);
    setFocusProxy(view_);

    model_.set_answer_handler([this](std::string_view bytes) { pty_->write(bytes); });
    connect(view_, &TerminalView::terminal_resized, this, [this](int rows, int cols) { pty_->set_size({rows, cols}); });
    connect(view_, &TerminalView::scroll_changed, this, &ConsoleWindow::update_scroll_bar);
    connect(scroll_bar_, &QScrollBar::valueChanged, this,
            [this](int value) { view_->set_scroll_offset(scroll_bar_->maximum() - value); });
    feed_timer_.setSingleShot(true);
    feed_timer_.setInterval(0);
    connect(&feed_timer_, &QTimer::timeout, this, &ConsoleWindow::feed);
    repaint_timer_.setSingleShot(true);
    repaint_timer_.setInterval(repaint_interval_ms);
    connect(&repaint_timer_, &QTimer::timeout, view_, &TerminalView::refresh);

    const QScreen* screen = QGuiApplication::primaryScreen();
    const QMargins margins = layout->contentsMargins();
    const int wide_enough =
        min_columns * view_->cell_size().width() + scroll_bar_->sizeHint().width() + margins.left() + margins.right();
    const QRect wanted(description_.left, description_.top, std::max(description_.width, wide_enough),
                       description_.height);
    opening_size_ = wanted.size();
    smallest_ = QSize(wide_enough, smallest_rows * view_->cell_size().height() + margins.top() + margins.bottom());
    setGeometry(screen != nullptr ? place_inside(wanted, screen->availableGeometry()) : wanted);
    // The first pass may start before the window is ever shown, and it must find the terminal's size set.
    layout->activate();
    view_->fit_terminal();
    pty_->set_size({model_.rows(), model_.cols()});
    update_scroll_bar();

    if (!description_.open_on_output) {
        show();
    }
}

ConsoleWindow::~ConsoleWindow() {
    // No wake-up may be posted to a window that is going away.
    reader_.reset();
}

void ConsoleWindow::setVisible(bool visible) {
    if (visible && !isVisible()) {
        place_beside_neighbour();
    }
    QWidget::setVisible(visible);
    shown_before_ = shown_before_ || visible;
}

void ConsoleWindow::place_beside_neighbour() {
    const std::optional<ConsoleNeighbour> neighbour = neighbour_ ? neighbour_() : std::nullopt;
    if (!neighbour) {
        return;
    }
    const QMargins& margins = neighbour->frame_margins;
    // A place the console has had, clear of the main window, is kept: the user may have put it there.
    if (shown_before_ && !frameGeometry().intersects(neighbour->frame) &&
        neighbour->available.contains(frameGeometry())) {
        return;
    }
    const QRect place = console_place(neighbour->frame, neighbour->keep_clear, opening_size_.grownBy(margins),
                                      smallest_.grownBy(margins), neighbour->available);
    setGeometry(place.marginsRemoved(margins));
}

void ConsoleWindow::feed() {
    const auto slice_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(feed_slice_ms);
    bool fed = false;
    for (;;) {
        write_due_notices();
        std::size_t limit = feed_piece_bytes;
        if (!notices_.empty()) {
            // A piece ends where the next notice goes. The reader may drop output at any time, which can carry the
            // terminal past that place: the notice then goes at once, a little late, in the middle of a flood.
            const std::uint64_t consumed = output_consumed();
            if (notices_.front().at <= consumed) {
                continue;
            }
            limit = static_cast<std::size_t>(std::min<std::uint64_t>(limit, notices_.front().at - consumed));
        }
        // An empty piece leaves the backlog's consumer idle: the reader wakes it again with the next output.
        const std::string piece = backlog_.take(limit);
        if (piece.empty()) {
            break;
        }
        taken_bytes_ += piece.size();
        feeding_ = true;
        if (feed_hook_) {
            feed_hook_(piece);
        }
        model_.write(piece);
        feeding_ = false;
        fed = true;
        // Now, not on the next turn: a notice placed at the end of the output shows with it.
        write_due_notices();
        if (std::chrono::steady_clock::now() >= slice_end) {
            // A zero timer rather than a posted call, so that paint and input events get their turn first.
            feed_timer_.start();
            break;
        }
    }
    if (!fed) {
        return;
    }
    view_->follow_output();
    if (description_.open_on_output && !isVisible() && !shutting_down_) {
        show();
    }
    if (!repaint_timer_.isActive()) {
        repaint_timer_.start();
    }
    emit output_arrived();
}

void ConsoleWindow::begin_job(const QString& description) {
    add_notice(description, NoticeStyle::separator);
}

void ConsoleWindow::add_notice(const QString& text, NoticeStyle style) {
    // Its place is after all that was read so far, and the reader may be dropping in a flood meanwhile: read the
    // pending bytes last, so the place is never beyond what has been read.
    const std::uint64_t consumed = output_consumed();
    notices_.push_back({consumed + backlog_.pending_bytes(), text, style});
    if (feeding_) {
        return;  // the feed writes it after the piece on its way
    }
    write_due_notices();
    if (!notices_.empty() && !feed_timer_.isActive()) {
        feed_timer_.start();
    }
}

void ConsoleWindow::write_due_notices() {
    while (!notices_.empty() && notices_.front().at <= output_consumed()) {
        const Notice notice = std::move(notices_.front());
        notices_.pop_front();
        write_notice(notice);
    }
}

// On a line of its own: after a line end, or the encoder's last progress line (left with the cursor at its
// start) would be overwritten; and it leaves the cursor at the start of the next line with the default colours, as
// a program that starts expects.
void ConsoleWindow::write_notice(const Notice& notice) {
    std::string bytes;
    const TerminalPosition cursor = model_.cursor();
    if (cursor.col != 0 || !model_.line_text(cursor.line).isEmpty()) {
        bytes += "\r\n";
    }
    // Clears what a program that moved the cursor about may have left below, where a long text wraps to.
    bytes += "\x1b[J";
    const std::string text = printable(notice.text);
    if (notice.style == NoticeStyle::separator) {
        // A rule across the width, then the name written over its start; a name too long for one line wraps.
        bytes += "\x1b[0;36m";
        for (int col = 0; col < model_.cols(); ++col) {
            bytes += separator_rule;
        }
        bytes += "\r";
        bytes += separator_rule;
        bytes += separator_rule;
        bytes += " \x1b[1m" + text + "\x1b[22m ";
    } else {
        bytes += "\x1b[0;1;36m" + text;
    }
    bytes += "\x1b[0m\r\n";
    model_.write(bytes);
    view_->follow_output();
    view_->set_scroll_offset(0);
    update_scroll_bar();
    if (!repaint_timer_.isActive()) {
        repaint_timer_.start();
    }
}

void ConsoleWindow::update_scroll_bar() {
    const QSignalBlocker blocker(scroll_bar_);
    scroll_bar_->setRange(0, model_.scrollback_count());
    scroll_bar_->setPageStep(model_.rows());
    scroll_bar_->setValue(model_.scrollback_count() - view_->scroll_offset());
}

void ConsoleWindow::closeEvent(QCloseEvent* event) {
    if (!description_.close_button) {
        event->ignore();
        return;
    }
    event->accept();
    emit closed_by_user();
}

void ConsoleWindow::shut_down() {
    shutting_down_ = true;
    if (is_shown_for_wait() && !wait_ended_) {
        add_notice(QString::fromLatin1(wait_notice), NoticeStyle::message);
        // Who started Kovrel from a terminal sees why it has not ended yet.
        std::fprintf(stderr, "console: waiting until the window \"%.*s\" is closed; Ctrl-C ends Kovrel at once\n",
                     static_cast<int>(description_.title.size()), description_.title.data());
        QEventLoop loop;
        connect(this, &ConsoleWindow::closed_by_user, &loop, &QEventLoop::quit);
        wait_loop_ = &loop;
        loop.exec();
        wait_loop_ = nullptr;
    }
    hide();
}

void ConsoleWindow::end_wait() {
    wait_ended_ = true;
    if (wait_loop_ != nullptr) {
        wait_loop_->quit();
    }
}

}  // namespace kovrel::ui
