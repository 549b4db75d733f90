#include "ui/console/terminal_model.h"

#include <vterm.h>

#include <algorithm>
#include <string>
#include <utility>

namespace kovrel::ui {

namespace {

std::uint32_t to_rgb(const VTermScreen* screen, VTermColor color) {
    vterm_screen_convert_color_to_rgb(screen, &color);
    return (std::uint32_t{color.rgb.red} << 16) | (std::uint32_t{color.rgb.green} << 8) | color.rgb.blue;
}

VTermColor to_vterm_color(std::uint32_t rgb) {
    VTermColor color{};
    vterm_color_rgb(&color, static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                    static_cast<std::uint8_t>(rgb));
    return color;
}

VTermModifier to_vterm_modifier(KeyModifiers modifiers) {
    return static_cast<VTermModifier>(static_cast<int>(modifiers) & VTERM_ALL_MODS_MASK);
}

// A blank cell in the default colours: what the trimmed end of a scrollback line stands for.
bool is_plain_blank(const TerminalCell& cell) {
    return (cell.ch == 0 || cell.ch == U' ') && cell.background == TerminalModel::default_background &&
           cell.attributes == 0 && cell.width == 1;
}

TerminalCell to_cell(const VTermScreen* screen, const VTermScreenCell& cell) {
    TerminalCell out;
    if (cell.chars[0] == 0xFFFFFFFF) {
        out.width = 0;
    } else {
        out.ch = cell.chars[0];
        out.width = static_cast<std::uint8_t>(std::clamp<int>(cell.width, 1, 2));
    }
    out.foreground = to_rgb(screen, cell.fg);
    out.background = to_rgb(screen, cell.bg);
    out.attributes = static_cast<std::uint8_t>(
        (cell.attrs.bold ? TerminalCell::bold : 0) | (cell.attrs.underline != 0 ? TerminalCell::underline : 0) |
        (cell.attrs.italic ? TerminalCell::italic : 0) | (cell.attrs.reverse ? TerminalCell::reverse : 0));
    return out;
}

VTermScreenCell to_vterm_cell(const TerminalCell& cell) {
    VTermScreenCell out{};
    out.chars[0] = cell.ch;
    out.width = static_cast<char>(cell.width);
    out.attrs.bold = (cell.attributes & TerminalCell::bold) != 0;
    out.attrs.underline = (cell.attributes & TerminalCell::underline) != 0 ? VTERM_UNDERLINE_SINGLE : 0;
    out.attrs.italic = (cell.attributes & TerminalCell::italic) != 0;
    out.attrs.reverse = (cell.attributes & TerminalCell::reverse) != 0;
    out.fg = to_vterm_color(cell.foreground);
    out.bg = to_vterm_color(cell.background);
    return out;
}

QString text_of(const TerminalLine& line, int from_col, int to_col) {
    QString text;
    const int end = std::min(to_col, static_cast<int>(line.size()));
    for (int col = std::max(from_col, 0); col < end; ++col) {
        const TerminalCell& cell = line[static_cast<std::size_t>(col)];
        if (cell.width == 0) {
            continue;
        }
        const char32_t ch = cell.ch == 0 ? U' ' : cell.ch;
        text += QString::fromUcs4(&ch, 1);
    }
    while (text.endsWith(u' ')) {
        text.chop(1);
    }
    return text;
}

}  // namespace

struct VtermCallbacks {
    // The cells are valid only during the call, so the line is copied here.
    static int push_line(int cols, const VTermScreenCell* cells, void* user) {
        auto* model = static_cast<TerminalModel*>(user);
        TerminalLine line;
        line.reserve(static_cast<std::size_t>(cols));
        for (int col = 0; col < cols; ++col) {
            line.push_back(to_cell(model->screen_, cells[col]));
        }
        while (!line.empty() && is_plain_blank(line.back())) {
            line.pop_back();
        }
        line.shrink_to_fit();
        model->scrollback_.push_back(std::move(line));
        if (model->scrollback_count() > model->scrollback_limit_) {
            model->scrollback_.pop_front();
        }
        ++model->pushed_lines_;
        return 1;
    }

    // A taller screen takes lines back from the scrollback. The line may be wider than the screen now is: a wide
    // glyph that would end past the last column comes back as a blank, for libvterm writes the cell it covers
    // without looking where the line ends.
    static int pop_line(int cols, VTermScreenCell* cells, void* user) {
        auto* model = static_cast<TerminalModel*>(user);
        if (model->scrollback_.empty()) {
            return 0;
        }
        const TerminalLine line = std::move(model->scrollback_.back());
        model->scrollback_.pop_back();
        --model->pushed_lines_;
        const TerminalCell blank{0, TerminalModel::default_foreground, TerminalModel::default_background, 0, 1};
        for (int col = 0; col < cols; ++col) {
            const auto at = static_cast<std::size_t>(col);
            const TerminalCell* cell = at < line.size() ? &line[at] : &blank;
            if ((cell->width == 2 && col + 1 >= cols) || cell->width == 0) {
                cell = &blank;  // or the covered half of a wide glyph that did not come back
            }
            cells[col] = to_vterm_cell(*cell);
            if (cell->width == 2) {
                ++col;
                cells[col] = to_vterm_cell(*cell);
                cells[col].chars[0] = 0xFFFFFFFF;
                cells[col].width = 1;
            }
        }
        return 1;
    }

    static int set_term_prop(VTermProp prop, VTermValue* value, void* user) {
        if (prop == VTERM_PROP_CURSORVISIBLE) {
            static_cast<TerminalModel*>(user)->cursor_visible_ = value->boolean != 0;
        }
        return 1;
    }

    static void output(const char* bytes, std::size_t size, void* user) {
        auto* model = static_cast<TerminalModel*>(user);
        if (model->answer_) {
            model->answer_(std::string_view(bytes, size));
        }
    }
};

namespace {

const VTermScreenCallbacks screen_callbacks = {
    nullptr,
    nullptr,
    nullptr,
    VtermCallbacks::set_term_prop,
    nullptr,
    nullptr,
    VtermCallbacks::push_line,
    VtermCallbacks::pop_line,
};

}  // namespace

TerminalModel::TerminalModel(int rows, int cols, int scrollback_limit)
    : rows_(std::max(rows, 1)), cols_(std::max(cols, min_cols)), scrollback_limit_(scrollback_limit) {
    vterm_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vterm_, 1);
    vterm_output_set_callback(vterm_, VtermCallbacks::output, this);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_set_callbacks(screen_, &screen_callbacks, this);
    // Scrolls are applied to the screen at once; the callbacks for damage that this merging holds back are not
    // used, since the view repaints at its own pace from the screen's cells.
    vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCROLL);
    const VTermColor foreground = to_vterm_color(default_foreground);
    const VTermColor background = to_vterm_color(default_background);
    vterm_state_set_default_colors(vterm_obtain_state(vterm_), &foreground, &background);
    // libvterm crashes on input before a hard reset.
    vterm_screen_reset(screen_, 1);
}

TerminalModel::~TerminalModel() {
    vterm_free(vterm_);
}

void TerminalModel::write(std::string_view bytes) {
    const std::string_view passed = guard_.filter(bytes);
    vterm_input_write(vterm_, passed.data(), passed.size());
}

void TerminalModel::resize(int rows, int cols) {
    const int old_rows = rows_;
    rows_ = std::max(rows, 1);
    cols_ = std::max(cols, min_cols);
    vterm_set_size(vterm_, rows_, cols_);
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &cursor);
    // libvterm 0.1.4 leaves two things wrong on a shorter screen, and what puts them right goes through the guard
    // (its ESC ends any sequence the output was in the middle of):
    // - a scroll region set for the taller screen may now start below its end, and libvterm then moves lines by a
    //   negative count: the region goes back to the whole screen, and the cursor back to where it was;
    // - the screen keeps its bottom lines and moves the cursor up with the rest, past the top when more is written
    //   below the cursor than the new height holds, and libvterm writes wherever the cursor is: a status request it
    //   ignores (CSI 0 n) puts the cursor back on the screen, as every control sequence does.
    if (rows_ < old_rows && guard_.scroll_region_set()) {
        write("\x1b[r\x1b[" + std::to_string(std::max(cursor.row, 0) + 1) + ";" + std::to_string(cursor.col + 1) + "H");
    } else if (cursor.row < 0) {
        write("\x1b[0n");
    }
}

void TerminalModel::type_text(const QString& text, KeyModifiers modifiers) {
    for (const char32_t ch : text.toUcs4()) {
        vterm_keyboard_unichar(vterm_, ch, to_vterm_modifier(modifiers));
    }
}

void TerminalModel::type_key(int vterm_key, KeyModifiers modifiers) {
    vterm_keyboard_key(vterm_, static_cast<VTermKey>(vterm_key), to_vterm_modifier(modifiers));
}

TerminalLine TerminalModel::line(int index) const {
    if (index < 0 || index >= line_count()) {
        return {};
    }
    if (index < scrollback_count()) {
        return scrollback_[static_cast<std::size_t>(index)];
    }
    const int row = index - scrollback_count();
    TerminalLine cells;
    cells.reserve(static_cast<std::size_t>(cols_));
    for (int col = 0; col < cols_; ++col) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
        cells.push_back(to_cell(screen_, cell));
    }
    return cells;
}

QString TerminalModel::line_text(int index) const {
    const TerminalLine cells = line(index);
    return text_of(cells, 0, static_cast<int>(cells.size()));
}

TerminalPosition TerminalModel::cursor() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return {scrollback_count() + position.row, position.col};
}

QString TerminalModel::screen_text() const {
    QStringList rows;
    for (int index = scrollback_count(); index < line_count(); ++index) {
        rows.push_back(line_text(index));
    }
    return rows.join(u'\n');
}

QStringList TerminalModel::scrollback_text() const {
    QStringList lines;
    for (int index = 0; index < scrollback_count(); ++index) {
        lines.push_back(line_text(index));
    }
    return lines;
}

QString TerminalModel::text(TerminalPosition from, TerminalPosition to) const {
    if (to.line < from.line || (to.line == from.line && to.col < from.col)) {
        std::swap(from, to);
    }
    QStringList lines;
    for (int index = std::max(from.line, 0); index <= std::min(to.line, line_count() - 1); ++index) {
        const TerminalLine cells = line(index);
        const int start = index == from.line ? from.col : 0;
        const int end = index == to.line ? to.col : static_cast<int>(cells.size());
        lines.push_back(text_of(cells, start, end));
    }
    return lines.join(u'\n');
}

}  // namespace kovrel::ui
