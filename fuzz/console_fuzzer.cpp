// Drives the console's terminal (TerminalModel, its guard and libvterm) with arbitrary output, resizes, typed keys
// and reads of what it shows, mixed as the input bytes say, and checks that the terminal stays whole.
//
// The input: three bytes for the first size (rows, columns, scrollback lines), then operations, each an operation
// byte and what it takes:
//   0x00-0xbf  write the next (op & 0x3f) + 1 bytes as one piece of output
//   0xc0-0xdf  resize to 1 + (op & 0x1f) rows and (next byte) % 100 columns
//   0xe0-0xef  read back: the screen, the scrollback, every line's cells, or the text between two positions
//              (the next four bytes)
//   0xf0-0xf7  type a key (the next byte), with the modifiers op & 7
//   0xf8-0xff  type a character (the next byte, as Latin-1), with the modifiers op & 7
// A missing operand ends the input. Columns below the terminal's smallest are asked for on purpose.
#include <vterm_keycodes.h>

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/sequence_features.h"
#include "fuzz/watched_heap.h"
#include "ui/console/terminal_model.h"

namespace {

using kovrel::ui::KeyModifiers;
using kovrel::ui::TerminalCell;
using kovrel::ui::TerminalLine;
using kovrel::ui::TerminalModel;
using kovrel::ui::TerminalPosition;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "console fuzzer: %s\n", what);
    std::abort();
}

class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    // False when the input has run out.
    bool next(std::uint8_t& byte) {
        if (at_ >= size_) {
            return false;
        }
        byte = data_[at_++];
        return true;
    }
    std::string_view take(std::size_t count) {
        const std::size_t taken = count < size_ - at_ ? count : size_ - at_;
        const std::string_view bytes(reinterpret_cast<const char*>(data_ + at_), taken);
        at_ += taken;
        return bytes;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Reads every cell and checks what the view relies on: the screen's lines are as wide as the terminal, a wide glyph
// is followed by the cell it covers, and the cursor is on the screen.
void checkWhole(const TerminalModel& model) {
    if (model.cols() < TerminalModel::min_cols || model.rows() < 1) {
        fail("a terminal smaller than its smallest size");
    }
    for (int index = 0; index < model.line_count(); ++index) {
        const TerminalLine line = model.line(index);
        const bool on_screen = index >= model.scrollback_count();
        if (on_screen && static_cast<int>(line.size()) != model.cols()) {
            fail("a screen line of the wrong width");
        }
        for (std::size_t col = 0; col < line.size(); ++col) {
            const TerminalCell& cell = line[col];
            if (cell.width > 2) {
                fail("a cell wider than two columns");
            }
            if (cell.width == 2 && (col + 1 >= line.size() || line[col + 1].width != 0)) {
                fail("half of a wide glyph");
            }
        }
        (void)model.line_text(index);
    }
    const TerminalPosition cursor = model.cursor();
    if (cursor.line < model.scrollback_count() || cursor.line >= model.line_count() || cursor.col < 0 ||
        cursor.col >= model.cols()) {
        fail("the cursor off the screen");
    }
}

// One of the keys the view types: the plain ones, a function key or a keypad key.
int key(std::uint8_t value) {
    constexpr int plain = VTERM_KEY_PAGEDOWN + 1;
    constexpr int function = 25;
    constexpr int keypad = VTERM_KEY_KP_EQUAL - VTERM_KEY_KP_0 + 1;
    const int index = value % (plain + function + keypad);
    if (index < plain) {
        return index;
    }
    if (index < plain + function) {
        return VTERM_KEY_FUNCTION(index - plain);
    }
    return VTERM_KEY_KP_0 + index - plain - function;
}

void readBack(const TerminalModel& model, std::uint8_t what, Input& input) {
    switch (what % 4) {
        case 0:
            (void)model.screen_text();
            break;
        case 1:
            (void)model.scrollback_text();
            break;
        case 2:
            checkWhole(model);
            break;
        default: {
            std::uint8_t from_line = 0;
            std::uint8_t from_col = 0;
            std::uint8_t to_line = 0;
            std::uint8_t to_col = 0;
            if (input.next(from_line) && input.next(from_col) && input.next(to_line) && input.next(to_col)) {
                // Positions a little outside the lines too, as a selection dragged past the edge gives.
                (void)model.text({from_line % (model.line_count() + 2) - 1, from_col % (model.cols() + 2) - 1},
                                 {to_line % (model.line_count() + 2) - 1, to_col % (model.cols() + 2) - 1});
            }
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    std::uint8_t rows = 0;
    std::uint8_t cols = 0;
    std::uint8_t scrollback = 0;
    if (!input.next(rows) || !input.next(cols) || !input.next(scrollback)) {
        return 0;
    }
    TerminalModel model(1 + rows % 40, cols % 100, scrollback % 20);
    std::size_t answered = 0;
    model.set_answer_handler([&answered](std::string_view bytes) { answered += bytes.size(); });

    kovrel::fuzz::SequenceFeatures features;
    const auto seeCursor = [&features, &model] {
        const TerminalPosition cursor = model.cursor();
        features.seeCursor(cursor.line - model.scrollback_count(), cursor.col, model.rows(), model.cols());
    };

    std::uint8_t op = 0;
    while (input.next(op)) {
        std::uint8_t operand = 0;
        if (op < 0xc0) {
            const std::string_view piece = input.take((op & 0x3f) + 1u);
            features.see(piece);
            model.write(piece);
            kovrel::fuzz::checkWatchedHeap();
            seeCursor();
        } else if (op < 0xe0) {
            if (!input.next(operand)) {
                break;
            }
            model.resize(1 + (op & 0x1f), operand % 100);
            kovrel::fuzz::checkWatchedHeap();
            seeCursor();
        } else if (op < 0xf0) {
            readBack(model, op & 0x0f, input);
        } else {
            if (!input.next(operand)) {
                break;
            }
            const auto modifiers = static_cast<KeyModifiers>(op & 0x07);
            if (op < 0xf8) {
                model.type_key(key(operand), modifiers);
            } else {
                model.type_text(QString(QChar(operand)), modifiers);
            }
        }
    }
    checkWhole(model);
    return 0;
}
