// Draws a TerminalModel in a monospace font, scrolls its scrollback, selects and copies its text, and types the
// keys it gets into the terminal.
#pragma once

#include <QFont>
#include <QWidget>

#include <cstdint>

#include "ui/console/terminal_model.h"

namespace kovrel::ui {

class TerminalView : public QWidget {
    Q_OBJECT

  public:
    explicit TerminalView(TerminalModel& model, QWidget* parent = nullptr);

    QSize cell_size() const { return cell_size_; }
    // How many lines the view is scrolled back from the screen's bottom (0: the live screen).
    int scroll_offset() const { return scroll_offset_; }
    void set_scroll_offset(int lines);
    // The model's line shown in the view's first row.
    int first_visible_line() const;
    QString selected_text() const;

    // Fits the terminal to the view's size, never narrower than TerminalModel::min_cols; emits terminal_resized when
    // the rows or columns change.
    void fit_terminal();
    // Output was written to the model: a view scrolled back keeps showing the same text.
    void follow_output();
    // Repaints the model's current content.
    void refresh();

  signals:
    void terminal_resized(int rows, int cols);
    void scroll_changed();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    // A position that stays on its text while lines scroll into the scrollback.
    struct AnchoredPosition {
        std::int64_t line = 0;
        int col = 0;
    };

    AnchoredPosition anchored_at(QPoint point) const;
    TerminalPosition model_position(AnchoredPosition position) const;
    bool is_selected(int line, int col) const;
    bool type_into_terminal(const QKeyEvent& event);
    void copy_selection() const;
    void paint_line(QPainter& painter, int row, int line_index);

    TerminalModel& model_;
    QFont font_;
    QFont bold_font_;
    QSize cell_size_;
    int ascent_ = 0;
    int scroll_offset_ = 0;
    std::int64_t seen_pushed_lines_ = 0;
    bool selecting_ = false;
    bool has_selection_ = false;
    AnchoredPosition selection_start_;
    AnchoredPosition selection_end_;
};

}  // namespace kovrel::ui
