/*
 * Draws the model's grid of cells and turns keys, wheel and mouse into typed input, scrolling and
 * a selection. The scroll offset counts lines back from the newest screen, so 0 shows live output
 * and painting starts at the model line it leads to. After the model has taken output or a new
 * size, follow_output must adjust the offset before the next paint, or a scrolled-back view
 * slides. Selection ends are kept as running line numbers rather than model indexes, and are
 * converted back whenever cells are painted or text is copied.
 */
#include "ui/console/terminal_view.h"

#include <vterm_keycodes.h>

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace kovrel::ui {

namespace {

constexpr int wheel_lines_per_step = 3;

// fromRgb ignores the alpha byte, so a plain 0xRRGGBB value comes out opaque.
QColor to_color(std::uint32_t rgb) {
    return QColor::fromRgb(static_cast<QRgb>(rgb));
}

// Colours as painted, after any inversion. Equality decides where a run of text ends, so whatever
// changes a cell's look has to be in here.
struct CellStyle {
    std::uint32_t foreground = 0;
    std::uint32_t background = 0;
    std::uint8_t attributes = 0;
    bool operator==(const CellStyle&) const = default;
};

// Blank cells (ch 0) count as ASCII too, so the gaps between words do not break a run.
bool is_ascii(const TerminalCell& cell) {
    return cell.ch < 0x80 && cell.width == 1;
}

// A blank becomes a real space so that a run keeps one character per column.
QString cell_text(const TerminalCell& cell) {
    return cell.ch == 0 ? QStringLiteral(" ") : QString::fromUcs4(&cell.ch, 1);
}

KeyModifiers to_terminal_modifiers(Qt::KeyboardModifiers modifiers) {
    KeyModifiers out = KeyModifiers::none;
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        out = out | KeyModifiers::shift;
    }
    if (modifiers.testFlag(Qt::AltModifier)) {
        out = out | KeyModifiers::alt;
    }
    if (modifiers.testFlag(Qt::ControlModifier)) {
        out = out | KeyModifiers::control;
    }
    return out;
}

// VTERM_KEY_NONE tells the caller to treat the key as text. Function keys are numbered from 1: F5
// gives VTERM_KEY_FUNCTION(5).
int terminal_key(int qt_key) {
    switch (qt_key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VTERM_KEY_ENTER;
        case Qt::Key_Tab:
            return VTERM_KEY_TAB;
        case Qt::Key_Backspace:
            return VTERM_KEY_BACKSPACE;
        case Qt::Key_Escape:
            return VTERM_KEY_ESCAPE;
        case Qt::Key_Up:
            return VTERM_KEY_UP;
        case Qt::Key_Down:
            return VTERM_KEY_DOWN;
        case Qt::Key_Left:
            return VTERM_KEY_LEFT;
        case Qt::Key_Right:
            return VTERM_KEY_RIGHT;
        case Qt::Key_Insert:
            return VTERM_KEY_INS;
        case Qt::Key_Delete:
            return VTERM_KEY_DEL;
        case Qt::Key_Home:
            return VTERM_KEY_HOME;
        case Qt::Key_End:
            return VTERM_KEY_END;
        case Qt::Key_PageUp:
            return VTERM_KEY_PAGEUP;
        case Qt::Key_PageDown:
            return VTERM_KEY_PAGEDOWN;
        default:
            break;
    }
    if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F12) {
        return VTERM_KEY_FUNCTION(qt_key - Qt::Key_F1 + 1);
    }
    return VTERM_KEY_NONE;
}

}  // namespace

// The model is held by reference and must outlive the view.
TerminalView::TerminalView(TerminalModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("terminalView");
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not clear the background for an opaque widget, so paintEvent has to cover every
    // pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    font_ = QFont("DejaVu Sans Mono", 10);
    font_.setStyleHint(QFont::Monospace);
    font_.setFixedPitch(true);
    bold_font_ = font_;
    bold_font_.setBold(true);
    const QFontMetrics metrics(font_);
    // Both sides are at least 1 because sizes and mouse points are divided by them.
    cell_size_ = QSize(std::max(metrics.horizontalAdvance(u'M'), 1), std::max(metrics.height(), 1));
    ascent_ = metrics.ascent();
    // Lines pushed before the view existed must not count as new in the first follow_output.
    seen_pushed_lines_ = model_.pushed_lines();
}

// Out-of-range requests are clamped, so callers may add or subtract a page freely. A request that
// changes nothing neither repaints nor emits.
void TerminalView::set_scroll_offset(int lines) {
    const int offset = std::clamp(lines, 0, model_.scrollback_count());
    if (offset == scroll_offset_) {
        return;
    }
    scroll_offset_ = offset;
    update();
    emit scroll_changed();
}

int TerminalView::first_visible_line() const {
    return model_.scrollback_count() - scroll_offset_;
}

// Only whole cells count: a width of 100 with cells 8 wide gives 12 columns, and the rest stays
// background. Resizes that leave the grid unchanged stop here, so terminal_resized reports real
// changes only.
void TerminalView::fit_terminal() {
    const int rows = std::max(height() / cell_size_.height(), 1);
    const int cols = std::max(width() / cell_size_.width(), TerminalModel::min_cols);
    if (rows == model_.rows() && cols == model_.cols()) {
        return;
    }
    model_.resize(rows, cols);
    // Resizing can push lines into the scrollback or take them back, so the offset is corrected
    // before anyone repaints or reads it.
    follow_output();
    refresh();
    emit terminal_resized(rows, cols);
}

// Keeps the same text in view while scrolled back: at offset 10, five newly pushed lines make it
// 15. Once the oldest visible lines are dropped from the scrollback, the clamp holds the view at
// its top. At offset 0 the view simply stays with the output.
void TerminalView::follow_output() {
    const std::int64_t pushed = model_.pushed_lines();
    if (scroll_offset_ > 0) {
        scroll_offset_ = static_cast<int>(
            std::clamp<std::int64_t>(scroll_offset_ + (pushed - seen_pushed_lines_), 0, model_.scrollback_count()));
    }
    seen_pushed_lines_ = pushed;
}

void TerminalView::refresh() {
    update();
    emit scroll_changed();
}

TerminalView::AnchoredPosition TerminalView::anchored_at(QPoint point) const {
    // Points outside the widget, as in a drag that leaves it, are clamped to the nearest row.
    const int row = std::clamp(point.y() / cell_size_.height(), 0, model_.rows() - 1);
    // A drag that starts in the right half of a cell starts after it, as text editors do.
    const int col = std::clamp((point.x() + cell_size_.width() / 2) / cell_size_.width(), 0, model_.cols());
    const std::int64_t first_line_number = model_.pushed_lines() - model_.scrollback_count();
    return {first_line_number + first_visible_line() + row, col};
}

TerminalPosition TerminalView::model_position(AnchoredPosition position) const {
    const std::int64_t first_line_number = model_.pushed_lines() - model_.scrollback_count();
    return {static_cast<int>(position.line - first_line_number), position.col};
}

bool TerminalView::is_selected(int line, int col) const {
    if (!has_selection_) {
        return false;
    }
    TerminalPosition from = model_position(selection_start_);
    // The end is exclusive, and a backward drag leaves it before the start, hence the swap.
    TerminalPosition to = model_position(selection_end_);
    if (to.line < from.line || (to.line == from.line && to.col < from.col)) {
        std::swap(from, to);
    }
    const bool after_start = line > from.line || (line == from.line && col >= from.col);
    const bool before_end = line < to.line || (line == to.line && col < to.col);
    return after_start && before_end;
}

QString TerminalView::selected_text() const {
    if (!has_selection_) {
        return {};
    }
    return model_.text(model_position(selection_start_), model_position(selection_end_));
}

void TerminalView::copy_selection() const {
    if (has_selection_) {
        QApplication::clipboard()->setText(selected_text());
    }
}

void TerminalView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), to_color(TerminalModel::default_background));
    const int first = first_visible_line();
    for (int row = 0; row < model_.rows(); ++row) {
        paint_line(painter, row, first + row);
    }
}

// Walks the line in runs, each painted as background and then text. Scrollback lines have their
// trailing blanks trimmed, so there may be fewer cells than columns; paintEvent's fill shows
// through there.
void TerminalView::paint_line(QPainter& painter, int row, int line_index) {
    const TerminalLine cells = model_.line(line_index);
    const TerminalPosition cursor = model_.cursor();
    const bool cursor_on_line = model_.cursor_visible() && cursor.line == line_index;
    const int top = row * cell_size_.height();
    const int count = static_cast<int>(cells.size());
    const auto style_at = [&](int col) {
        const TerminalCell& cell = cells[static_cast<std::size_t>(col)];
        // Reverse video, selection and cursor share a single swap of the two colours; two of them
        // on one cell still swap once.
        const bool inverted = (cell.attributes & TerminalCell::reverse) != 0 || is_selected(line_index, col) ||
                              (cursor_on_line && cursor.col == col);
        return CellStyle{inverted ? cell.background : cell.foreground, inverted ? cell.foreground : cell.background,
                         cell.attributes};
    };
    int col = 0;
    while (col < count) {
        const TerminalCell& cell = cells[static_cast<std::size_t>(col)];
        // Already painted as the right half of the wide glyph before it.
        if (cell.width == 0) {
            ++col;
            continue;
        }
        // ASCII cells of one style are drawn as one run; any other character is drawn alone at its own cell, so
        // that a glyph from a fallback font cannot shift the rest of the line.
        const CellStyle style = style_at(col);
        QString run = cell_text(cell);
        int end = col + 1;
        if (is_ascii(cell)) {
            while (end < count && is_ascii(cells[static_cast<std::size_t>(end)]) && style_at(end) == style) {
                run += cell_text(cells[static_cast<std::size_t>(end)]);
                ++end;
            }
        } else if (cell.width == 2) {
            // A wide glyph at column 4 fills columns 4 and 5, and the loop goes on at 6.
            end = std::min(col + 2, count);
        }
        const QRect area(col * cell_size_.width(), top, (end - col) * cell_size_.width(), cell_size_.height());
        if (style.background != TerminalModel::default_background) {
            painter.fillRect(area, to_color(style.background));
        }
        QFont font = (style.attributes & TerminalCell::bold) != 0 ? bold_font_ : font_;
        font.setItalic((style.attributes & TerminalCell::italic) != 0);
        font.setUnderline((style.attributes & TerminalCell::underline) != 0);
        painter.setFont(font);
        painter.setPen(to_color(style.foreground));
        // The point given to drawText is the baseline, not the top. Bold text uses the regular
        // font's ascent too, so mixed runs line up.
        painter.drawText(QPoint(area.left(), top + ascent_), run);
        col = end;
    }
    // There is no cell to invert here, so the cursor is drawn as a solid block.
    if (cursor_on_line && cursor.col >= count) {
        painter.fillRect(QRect(cursor.col * cell_size_.width(), top, cell_size_.width(), cell_size_.height()),
                         to_color(TerminalModel::default_foreground));
    }
}

void TerminalView::resizeEvent(QResizeEvent*) {
    fit_terminal();
}

// Named keys go first because Enter, Tab and others also carry text, which would bypass libvterm's
// own encoding of them. Returns false when nothing was sent, as for a lone Shift.
bool TerminalView::type_into_terminal(const QKeyEvent& event) {
    const KeyModifiers modifiers = to_terminal_modifiers(event.modifiers());
    const int key = terminal_key(event.key());
    if (key != VTERM_KEY_NONE) {
        model_.type_key(key, modifiers);
        return true;
    }
    if (event.modifiers().testFlag(Qt::ControlModifier) && event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z) {
        // The terminal makes Ctrl-C into 0x03 from the lower-case letter.
        model_.type_text(QString(QChar(u'a' + (event.key() - Qt::Key_A))), modifiers);
        return true;
    }
    if (event.text().isEmpty()) {
        return false;
    }
    model_.type_text(event.text(), modifiers);
    return true;
}

void TerminalView::keyPressEvent(QKeyEvent* event) {
    // Alt and the keypad flag are masked out, so they do not stop a shortcut from matching.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    // One row less than the screen, so that a line of the previous page stays in view: 23 lines
    // for 24 rows.
    const int page = std::max(model_.rows() - 1, 1);
    // The view's own shortcuts are tested before typing; otherwise type_into_terminal would send
    // these keys to the terminal.
    if (modifiers == (Qt::ShiftModifier | Qt::ControlModifier) && event->key() == Qt::Key_C) {
        copy_selection();
    } else if (modifiers == Qt::ShiftModifier && event->key() == Qt::Key_PageUp) {
        set_scroll_offset(scroll_offset_ + page);
    } else if (modifiers == Qt::ShiftModifier && event->key() == Qt::Key_PageDown) {
        set_scroll_offset(scroll_offset_ - page);
    } else if (type_into_terminal(*event)) {
        // Typing returns to the live screen; keys that send nothing leave the scroll position
        // alone.
        set_scroll_offset(0);
    } else {
        QWidget::keyPressEvent(event);
    }
}

void TerminalView::wheelEvent(QWheelEvent* event) {
    // A usual wheel notch is 120 units, so one notch up goes back three lines.
    const int steps = event->angleDelta().y() / 120;
    set_scroll_offset(scroll_offset_ + steps * wheel_lines_per_step);
    event->accept();
}

void TerminalView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    selecting_ = true;
    // A press drops the old selection, and a click without a drag leaves none.
    has_selection_ = false;
    selection_start_ = anchored_at(event->position().toPoint());
    selection_end_ = selection_start_;
    update();
}

void TerminalView::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_) {
        return;
    }
    selection_end_ = anchored_at(event->position().toPoint());
    // Worked out afresh on each move, so dragging back to the starting point clears the selection.
    has_selection_ = selection_end_.line != selection_start_.line || selection_end_.col != selection_start_.col;
    update();
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !selecting_) {
        return;
    }
    // Takes in the release point, and must run while selecting_ is still true or the move would be
    // ignored.
    mouseMoveEvent(event);
    selecting_ = false;
    // Only platforms with a separate mouse selection, such as X11, get the text here; the ordinary
    // clipboard is left to copy_selection.
    if (has_selection_ && QApplication::clipboard()->supportsSelection()) {
        QApplication::clipboard()->setText(selected_text(), QClipboard::Selection);
    }
}

// Tab belongs to the terminal, not to focus changes.
bool TerminalView::focusNextPrevChild(bool) {
    // On false, QWidget hands the Tab press on to keyPressEvent, where terminal_key maps it.
    return false;
}

}  // namespace kovrel::ui
