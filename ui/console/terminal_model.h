// The console's terminal: libvterm's screen plus a bounded scrollback, as lines of cells that the view draws.
#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>
#include <vector>

#include "ui/console/vterm_guard.h"

struct VTerm;
struct VTermScreen;

namespace kovrel::ui {

struct TerminalCell {
    enum Attribute : std::uint8_t { bold = 1, underline = 2, italic = 4, reverse = 8 };

    char32_t ch = 0;               // 0: blank; only the first code point of a cell is kept
    std::uint32_t foreground = 0;  // 0xRRGGBB
    std::uint32_t background = 0;
    std::uint8_t attributes = 0;
    std::uint8_t width = 1;  // 2: a wide glyph; 0: the cell covered by the wide glyph on its left
};

using TerminalLine = std::vector<TerminalCell>;

struct TerminalPosition {
    int line = 0;  // an index into lines()
    int col = 0;
};

enum class KeyModifiers : std::uint8_t { none = 0, shift = 1, alt = 2, control = 4 };

constexpr KeyModifiers operator|(KeyModifiers a, KeyModifiers b) {
    return static_cast<KeyModifiers>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}

class TerminalModel {
  public:
    static constexpr std::uint32_t default_foreground = 0xd0d0d0;
    static constexpr std::uint32_t default_background = 0x1c1c1c;
    // The narrowest terminal: one that holds a wide glyph, which libvterm would write past a narrower line.
    static constexpr int min_cols = 2;

    TerminalModel(int rows, int cols, int scrollback_limit);
    ~TerminalModel();
    TerminalModel(const TerminalModel&) = delete;
    TerminalModel& operator=(const TerminalModel&) = delete;

    // Bytes the terminal sends back: typed keys and answers such as cursor position reports.
    void set_answer_handler(std::function<void(std::string_view)> handler) { answer_ = std::move(handler); }

    // Output of the children, as read from the pty master, in pieces split anywhere; what libvterm cannot take is
    // kept out (VtermGuard).
    void write(std::string_view bytes);
    // At least one row and min_cols columns.
    void resize(int rows, int cols);

    void type_text(const QString& text, KeyModifiers modifiers);
    // `vterm_key` is a VTermKey.
    void type_key(int vterm_key, KeyModifiers modifiers);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    int scrollback_limit() const { return scrollback_limit_; }

    // The scrollback (oldest first) followed by the screen's rows.
    int line_count() const { return scrollback_count() + rows_; }
    int scrollback_count() const { return static_cast<int>(scrollback_.size()); }
    TerminalLine line(int index) const;
    QString line_text(int index) const;
    // Lines pushed into the scrollback so far, less those taken back; lets a view keep its place while output
    // scrolls.
    std::int64_t pushed_lines() const { return pushed_lines_; }

    TerminalPosition cursor() const;
    bool cursor_visible() const { return cursor_visible_; }

    QString screen_text() const;
    QStringList scrollback_text() const;
    // From `from` up to (not including) `to`, in reading order; lines joined by '\n', trailing blanks dropped.
    QString text(TerminalPosition from, TerminalPosition to) const;

  private:
    friend struct VtermCallbacks;

    int rows_ = 0;
    int cols_ = 0;
    int scrollback_limit_ = 0;
    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VtermGuard guard_;
    std::deque<TerminalLine> scrollback_;
    std::int64_t pushed_lines_ = 0;
    bool cursor_visible_ = true;
    std::function<void(std::string_view)> answer_;
};

}  // namespace kovrel::ui
