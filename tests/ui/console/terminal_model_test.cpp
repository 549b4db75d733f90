#include "ui/console/terminal_model.h"

#include <gtest/gtest.h>
#include <vterm_keycodes.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/rows.h"
#include "tests/ui/console/hang_guard.h"

namespace kovrel::ui {
namespace {

using test_support::PrintTo;

// A carriage return only moves the cursor and erases nothing. The three statuses are 13 characters
// each, so the last one covers the others completely.
TEST(TerminalModelTest, CarriageReturnRewritesTheLine) {
    TerminalModel model(5, 40, 100);
    model.write("Pos: 1.0s 10f\rPos: 2.0s 20f\rPos: 3.0s 30f");
    EXPECT_EQ(model.line_text(0), "Pos: 3.0s 30f");
    EXPECT_EQ(model.line_text(1), "");
    EXPECT_EQ(model.scrollback_count(), 0);
}

// The glyph's own cell has width 2 and the cell it covers has width 0, so b lands in column 3.
// line_text skips the covered cell and shows no gap there.
TEST(TerminalModelTest, WideGlyphCoversTheCellToItsRight) {
    TerminalModel model(3, 20, 10);
    // The literal is split before b because a hex escape takes every hex digit that follows it.
    model.write(
        "a\xe6\x97\xa5"
        "b");  // a, U+65E5, b
    const TerminalLine line = model.line(0);
    EXPECT_EQ(line[1].ch, U'\u65e5');
    EXPECT_EQ(line[1].width, 2);
    EXPECT_EQ(line[2].width, 0);
    EXPECT_EQ(line[3].ch, U'b');
    EXPECT_EQ(model.line_text(0), QString::fromUtf8("a\xe6\x97\xa5"
                                                    "b"));
}

TEST(TerminalModelTest, ScrollbackKeepsTheNewestLinesUpToItsLimit) {
    TerminalModel model(4, 20, 10);
    for (int number = 1; number <= 100; ++number) {
        model.write(std::to_string(number) + "\r\n");
    }
    ASSERT_EQ(model.scrollback_count(), 10);
    // 100 lines and the cursor's empty line: the screen holds 98..100 and the blank line, the scrollback 88..97.
    const QStringList scrollback = model.scrollback_text();
    for (int index = 0; index < 10; ++index) {
        EXPECT_EQ(scrollback[index], QString::number(88 + index));
    }
    // The fourth row is empty, which leaves the newline at the end.
    EXPECT_EQ(model.screen_text(), "98\n99\n100\n");
    // This counts every line that left the screen, including those the scrollback has dropped
    // since: 101 lines less the 4 on the screen is 97, of which 10 are kept.
    EXPECT_EQ(model.pushed_lines(), 97);
}

TEST(TerminalModelTest, ScrolledOffLinesKeepTheirColours) {
    TerminalModel model(2, 20, 10);
    // Three lines on two rows push "green" off the screen. The reset comes before the line end, so
    // only its five letters are coloured.
    model.write("\x1b[1;32mgreen\x1b[0m\r\nx\r\ny");
    ASSERT_EQ(model.scrollback_count(), 1);
    const TerminalLine line = model.line(0);
    EXPECT_NE(line[0].attributes & TerminalCell::bold, 0);
    EXPECT_NE(line[0].foreground, TerminalModel::default_foreground);
    EXPECT_EQ(line.size(), 5u) << "the blank end of a scrolled-off line is not stored";
}

// Five lines on three rows leave 1 and 2 in the scrollback. Two more rows take both back above the
// others, in their old order.
TEST(TerminalModelTest, ATallerScreenTakesLinesBackFromTheScrollback) {
    TerminalModel model(3, 20, 10);
    model.write("1\r\n2\r\n3\r\n4\r\n5");
    ASSERT_EQ(model.scrollback_count(), 2);
    model.resize(5, 20);
    EXPECT_EQ(model.scrollback_count(), 0);
    EXPECT_EQ(model.screen_text(), "1\n2\n3\n4\n5");
}

// Positions are line and column, and the end is exclusive: {0, 6} to {1, 6} takes "world" from
// column 6 on and columns 0 to 5 of the next line. Exchanged ends give the same text.
TEST(TerminalModelTest, TextBetweenTwoPositionsFollowsReadingOrder) {
    TerminalModel model(3, 20, 10);
    model.write("hello world\r\nsecond line");
    EXPECT_EQ(model.text({0, 6}, {1, 6}), "world\nsecond");
    EXPECT_EQ(model.text({1, 6}, {0, 6}), "world\nsecond");
    EXPECT_EQ(model.text({0, 0}, {0, 5}), "hello");
}

// Scrolled-off lines with a wide glyph at their end, and a screen made one row taller and one column narrower at
// once, as a window dragged at its corner makes it: the lines come back from the scrollback into the narrower
// screen, where the glyph that reached the last column would have only its left half.
TEST(TerminalModelTest, AWideGlyphCutByTheRightEdgeComesBackAsABlank) {
    TerminalModel model(2, 54, 10);
    // In 54 columns the first glyph covers columns 51 and 52 and still fits into 53. The second
    // covers 52 and 53 and loses its right half. The two line ends after it make four lines on two
    // rows, so exactly these two scroll off.
    model.write(std::string(51, 'x') + "\xe4\xb8\xad\r\n" + std::string(52, 'y') + "\xe4\xb8\xad\r\n\r\n");
    ASSERT_EQ(model.scrollback_count(), 2);
    model.resize(4, 53);
    ASSERT_EQ(model.scrollback_count(), 0);
    const TerminalLine fits = model.line(0);
    EXPECT_EQ(fits[51].ch, U'\u4e2d');
    EXPECT_EQ(fits[51].width, 2);
    EXPECT_EQ(fits[52].width, 0);
    EXPECT_EQ(model.line_text(1).toStdString(), std::string(52, 'y'));
    EXPECT_EQ(model.line(1)[52].width, 1);
}

// Both the constructor and resize raise sizes that are too small: one column becomes two, and 0 by
// 0 becomes one row of two columns. A wide glyph then has room even on the smallest screen.
TEST(TerminalModelTest, TheTerminalIsNeverNarrowerThanAWideGlyph) {
    TerminalModel model(5, 1, 10);
    EXPECT_EQ(model.cols(), TerminalModel::min_cols);
    model.resize(5, 40);
    model.resize(0, 0);
    EXPECT_EQ(model.rows(), 1);
    EXPECT_EQ(model.cols(), 2);
    model.write("\xe4\xb8\xad");
    EXPECT_EQ(model.line(0)[0].width, 2);
}

// Encodes code points below 0x10000 only, as there is no four-byte form. U+00E9 becomes c3 a9:
// 0xe9 >> 6 is 3, and its low six bits are 0x29.
std::string utf8(char32_t code_point) {
    std::string out;
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xc0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3f));
    } else {
        out += static_cast<char>(0xe0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code_point & 0x3f));
    }
    return out;
}

// The guard lets a repeat copy only these characters, so libvterm must agree with it about each of them.
TEST(TerminalModelTest, EveryCharacterTheGuardTakesForOneColumnTakesOneColumn) {
    TerminalModel model(3, 10, 10);
    int checked = 0;
    for (char32_t code_point = 0; code_point < 0x10000; ++code_point) {
        if (!takes_one_column(code_point)) {
            continue;
        }
        // The carriage return puts the cursor back in column 0, so the column afterwards is the
        // width of this one character: a combining mark would leave 0, a wide glyph 2.
        model.write("\r" + utf8(code_point));
        ASSERT_EQ(model.cursor().col, 1) << std::hex << static_cast<unsigned>(code_point);
        ++checked;
    }
    // Without this, a takes_one_column that refused every character would pass with nothing
    // checked.
    EXPECT_GT(checked, 1000);
}

// A piece of output, or a resize when `rows` is set.
struct Step {
    std::string output;
    int rows = 0;
    int cols = 0;
};

// `rows` must not be 0, or the step would be taken for a piece of empty output.
Step resized(int rows, int cols) {
    return {{}, rows, cols};
}

// `rows` and `cols` are the size the model starts with. The name becomes part of the test's name,
// so it has to be unique and made of letters and digits.
struct HostileRow {
    const char* name;
    int rows;
    int cols;
    std::vector<Step> steps;
};

std::string repeated(const std::string& text, int count) {
    std::string out;
    for (int index = 0; index < count; ++index) {
        out += text;
    }
    return out;
}

class TerminalHostileOutputTest : public ::testing::TestWithParam<HostileRow> {};

// Each row crashed libvterm 0.1.4 or looped in it for good. Fed as it comes and a byte at a time, the terminal
// survives it, keeps its cursor on the screen, and shows what comes after.
TEST_P(TerminalHostileOutputTest, TheTerminalSurvivesAndShowsWhatComesAfter) {
    const HostileRow& row = GetParam();
    for (const bool bytewise : {false, true}) {
        SCOPED_TRACE(bytewise ? "a byte at a time" : "as it comes");
        // Declared before the model, so it is destroyed after it and also covers the model's
        // destructor. Each of the two passes has its own 60 seconds.
        const testing::HangGuard guard(row.name, std::chrono::seconds(60));
        TerminalModel model(row.rows, row.cols, 100);
        for (const Step& step : row.steps) {
            if (step.rows != 0) {
                model.resize(step.rows, step.cols);
            } else if (bytewise) {
                // Every escape sequence and multibyte character is cut here, so the outcome
                // depends on what is remembered from one write to the next.
                for (const char byte : step.output) {
                    model.write(std::string_view(&byte, 1));
                }
            } else {
                model.write(step.output);
            }
        }
        const TerminalPosition cursor = model.cursor();
        // The cursor's line counts the scrollback too, so the screen runs from scrollback_count()
        // to line_count() - 1.
        EXPECT_GE(cursor.line, model.scrollback_count());
        EXPECT_LT(cursor.line, model.line_count());
        EXPECT_GE(cursor.col, 0);
        EXPECT_LT(cursor.col, model.cols());
        model.write("\r\nafter");
        // On a screen of two columns the word wraps into "af", "te" and "r", so the newlines
        // between rows are removed before comparing. That also drops the empty rows below it.
        EXPECT_TRUE(model.screen_text().remove(u'\n').endsWith("after")) << model.screen_text().toStdString();
    }
}

// Several rows build up state on a large screen and then shrink it: the scroll region starts at
// row 6 before the screen is cut to 3 rows, and the cursor is saved at row 11, column 31, then
// restored on a screen of 4 by 20.
INSTANTIATE_TEST_SUITE_P(
    Libvterm, TerminalHostileOutputTest,
    ::testing::Values(
        // mencoder prints a source path that holds the sequence.
        HostileRow{"ManyParameters", 5, 80, {{"File not found: '\x1b[" + repeated("1;", 40) + "m'"}}},
        HostileRow{"RepeatFirst", 5, 80, {{"\x1b[b"}}},
        HostileRow{
            "WideGlyphComesBackNarrower", 2, 54, {{std::string(52, 'x') + "\xe4\xb8\xad\r\n\r\n"}, resized(3, 53)}},
        HostileRow{"WideGlyphInOneColumn", 5, 1, {{"\xe4\xb8\xad"}}},
        HostileRow{"RepeatAfterWideGlyph", 3, 20, {{"xxxxx\xe4\xb8\xad\x1b[30b"}}},
        HostileRow{"RepeatAfterCombiningMark", 3, 20, {{"\xcc\x81\x1b[3b"}}},
        HostileRow{"C1ControlInUtf8ThenErase", 3, 20, {{"\xc2\x85\x1b[K"}}},
        HostileRow{"ScrollRegionStartingBelowAShorterScreen", 19, 40, {{"\x1b[6r\n\n"}, resized(3, 40), {"\n\n\n\n"}}},
        HostileRow{"ShorterScreenWithTheCursorAboveItsLines",
                   4,
                   20,
                   {{"a\r\nb\r\nc\r\nd\x1b[H"}, resized(2, 20), {"\x1b#6x"}}},
        HostileRow{"CursorSavedBeforeTheScreenGotShorter",
                   16,
                   40,
                   {{"\x1b[11;31H\x1b"
                     "7"},
                    resized(4, 20),
                    {"\x1b"
                     "8\x1b#6x\x1b[K"}}}),
    [](const auto& row) { return std::string(row.param.name); });

struct AnswerRow {
    const char* name;
    std::string input;
    std::string answer;
};

class TerminalAnswerTest : public ::testing::TestWithParam<AnswerRow> {};

TEST_P(TerminalAnswerTest, TheTerminalAnswersQueries) {
    TerminalModel model(5, 20, 10);
    std::string answers;
    // The handler is set before the write, and the answer is read right after it, so it has to
    // arrive before write returns.
    model.set_answer_handler([&answers](std::string_view bytes) { answers.append(bytes); });
    model.write(GetParam().input);
    EXPECT_EQ(answers, GetParam().answer);
}

// Reported positions count from 1: after "ab" the cursor is in column 2 counted from 0, and the
// answer says row 1, column 3.
INSTANTIATE_TEST_SUITE_P(Queries, TerminalAnswerTest,
                         ::testing::Values(AnswerRow{"CursorPosition", "ab\x1b[6n", "\x1b[1;3R"},
                                           AnswerRow{"CursorPositionOnSecondLine", "x\r\nabcd\x1b[6n", "\x1b[2;5R"},
                                           AnswerRow{"DeviceStatus", "\x1b[5n", "\x1b[0n"}),
                         [](const auto& row) { return std::string(row.param.name); });

// Typed input leaves through the same handler as the answers to queries. Text stays UTF-8, control
// with c becomes byte 0x03, Enter a carriage return and the up key an escape sequence.
TEST(TerminalModelTest, TypedKeysBecomeTerminalInput) {
    TerminalModel model(5, 20, 10);
    std::string typed;
    model.set_answer_handler([&typed](std::string_view bytes) { typed.append(bytes); });
    model.type_text("a\xc3\xa9", KeyModifiers::none);
    model.type_text("c", KeyModifiers::control);
    model.type_key(VTERM_KEY_ENTER, KeyModifiers::none);
    model.type_key(VTERM_KEY_UP, KeyModifiers::none);
    EXPECT_EQ(typed, "a\xc3\xa9\x03\r\x1b[A");
}

}  // namespace
}  // namespace kovrel::ui
