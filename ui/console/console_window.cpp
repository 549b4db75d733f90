#include "ui/console/console_window.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace kovrel::ui {

QRect place_inside(const QRect& wanted, const QRect& available) {
    const int width = std::min(wanted.width(), available.width());
    const int height = std::min(wanted.height(), available.height());
    const int left = std::clamp(wanted.left(), available.left(), available.left() + available.width() - width);
    const int top = std::clamp(wanted.top(), available.top(), available.top() + available.height() - height);
    return {left, top, width, height};
}

std::unique_ptr<ConsoleWindow> ConsoleWindow::create(const runner::ConsoleSpec& spec) {
    std::unique_ptr<runner::Pty> pty = runner::Pty::open();
    if (pty == nullptr) {
        std::fprintf(stderr, "console: cannot open a pty: %s\n", std::strerror(errno));
        return nullptr;
    }
    std::unique_ptr<ConsoleWindow> window(new ConsoleWindow(spec, std::move(pty)));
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

ConsoleWindow::ConsoleWindow(const runner::ConsoleSpec& spec, std::unique_ptr<runner::Pty> pty)
    : spec_(spec), pty_(std::move(pty)), model_(24, 80, scrollback_lines) {
    setObjectName("consoleWindow");
    setWindowTitle(QString::fromStdString(spec_.title));
    // Closing the console must never end Kovrel; the main window decides that.
    setAttribute(Qt::WA_QuitOnClose, false);
    if (!spec_.close_button) {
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

    model_.setAnswerHandler([this](std::string_view bytes) { pty_->write(bytes); });
    connect(view_, &TerminalView::terminalResized, this, [this](int rows, int cols) { pty_->set_size({rows, cols}); });
    connect(view_, &TerminalView::scrollChanged, this, &ConsoleWindow::updateScrollBar);
    connect(scroll_bar_, &QScrollBar::valueChanged, this,
            [this](int value) { view_->setScrollOffset(scroll_bar_->maximum() - value); });
    feed_timer_.setSingleShot(true);
    feed_timer_.setInterval(0);
    connect(&feed_timer_, &QTimer::timeout, this, &ConsoleWindow::feed);
    repaint_timer_.setSingleShot(true);
    repaint_timer_.setInterval(repaint_interval_ms);
    connect(&repaint_timer_, &QTimer::timeout, view_, &TerminalView::refresh);

    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect wanted(spec_.left, spec_.top, spec_.width, spec_.height);
    setGeometry(screen != nullptr ? place_inside(wanted, screen->availableGeometry()) : wanted);
    // The first pass may start before the window is ever shown, and it must find the terminal's size set.
    layout->activate();
    view_->fitTerminal();
    pty_->set_size({model_.rows(), model_.cols()});
    updateScrollBar();

    if (!spec_.open_on_output) {
        show();
    }
}

ConsoleWindow::~ConsoleWindow() {
    // No wake-up may be posted to a window that is going away.
    reader_.reset();
}

void ConsoleWindow::feed() {
    const auto slice_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(feed_slice_ms);
    bool fed = false;
    for (;;) {
        // An empty piece leaves the backlog's consumer idle: the reader wakes it again with the next output.
        const std::string piece = backlog_.take(feed_piece_bytes);
        if (piece.empty()) {
            break;
        }
        if (feed_hook_) {
            feed_hook_(piece);
        }
        model_.write(piece);
        fed = true;
        if (std::chrono::steady_clock::now() >= slice_end) {
            // A zero timer rather than a posted call, so that paint and input events get their turn first.
            feed_timer_.start();
            break;
        }
    }
    if (!fed) {
        return;
    }
    view_->followOutput();
    if (spec_.open_on_output && !isVisible() && !shutting_down_) {
        show();
    }
    if (!repaint_timer_.isActive()) {
        repaint_timer_.start();
    }
    emit outputArrived();
}

void ConsoleWindow::updateScrollBar() {
    const QSignalBlocker blocker(scroll_bar_);
    scroll_bar_->setRange(0, model_.scrollbackCount());
    scroll_bar_->setPageStep(model_.rows());
    scroll_bar_->setValue(model_.scrollbackCount() - view_->scrollOffset());
}

void ConsoleWindow::closeEvent(QCloseEvent* event) {
    if (!spec_.close_button) {
        event->ignore();
        return;
    }
    event->accept();
    emit closedByUser();
}

void ConsoleWindow::shutDown() {
    shutting_down_ = true;
    if (isShownForWait()) {
        QEventLoop loop;
        connect(this, &ConsoleWindow::closedByUser, &loop, &QEventLoop::quit);
        loop.exec();
    }
    hide();
}

}  // namespace kovrel::ui
