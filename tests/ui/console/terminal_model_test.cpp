#include "ui/console/terminal_model.h"

#include <gtest/gtest.h>
#include <vterm_keycodes.h>

#include <string>

namespace kovrel::ui {
namespace {

TEST(TerminalModelTest, CarriageReturnRewritesTheLine) {
    TerminalModel model(5, 40, 100);
    model.write("Pos: 1.0s 10f\rPos: 2.0s 20f\rPos: 3.0s 30f");
    EXPECT_EQ(model.lineText(0), "Pos: 3.0s 30f");
    EXPECT_EQ(model.lineText(1), "");
    EXPECT_EQ(model.scrollbackCount(), 0);
}

TEST(TerminalModelTest, WideGlyphCoversTheCellToItsRight) {
    TerminalModel model(3, 20, 10);
    model.write(
        "a\xe6\x97\xa5"
        "b");  // a, U+65E5, b
    const TerminalLine line = model.line(0);
    EXPECT_EQ(line[1].ch, U'\u65e5');
    EXPECT_EQ(line[1].width, 2);
    EXPECT_EQ(line[2].width, 0);
    EXPECT_EQ(line[3].ch, U'b');
    EXPECT_EQ(model.lineText(0), QString::fromUtf8("a\xe6\x97\xa5"
                                                   "b"));
}

TEST(TerminalModelTest, ScrollbackKeepsTheNewestLinesUpToItsLimit) {
    TerminalModel model(4, 20, 10);
    for (int number = 1; number <= 100; ++number) {
        model.write(std::to_string(number) + "\r\n");
    }
    ASSERT_EQ(model.scrollbackCount(), 10);
    // 100 lines and the cursor's empty line: the screen holds 98..100 and the blank line, the scrollback 88..97.
    const QStringList scrollback = model.scrollbackText();
    for (int index = 0; index < 10; ++index) {
        EXPECT_EQ(scrollback[index], QString::number(88 + index));
    }
    EXPECT_EQ(model.screenText(), "98\n99\n100\n");
    EXPECT_EQ(model.pushedLines(), 97);
}

TEST(TerminalModelTest, ScrolledOffLinesKeepTheirColours) {
    TerminalModel model(2, 20, 10);
    model.write("\x1b[1;32mgreen\x1b[0m\r\nx\r\ny");
    ASSERT_EQ(model.scrollbackCount(), 1);
    const TerminalLine line = model.line(0);
    EXPECT_NE(line[0].attributes & TerminalCell::bold, 0);
    EXPECT_NE(line[0].foreground, TerminalModel::default_foreground);
    EXPECT_EQ(line.size(), 5u) << "the blank end of a scrolled-off line is not stored";
}

TEST(TerminalModelTest, ATallerScreenTakesLinesBackFromTheScrollback) {
    TerminalModel model(3, 20, 10);
    model.write("1\r\n2\r\n3\r\n4\r\n5");
    ASSERT_EQ(model.scrollbackCount(), 2);
    model.resize(5, 20);
    EXPECT_EQ(model.scrollbackCount(), 0);
    EXPECT_EQ(model.screenText(), "1\n2\n3\n4\n5");
}

TEST(TerminalModelTest, TextBetweenTwoPositionsFollowsReadingOrder) {
    TerminalModel model(3, 20, 10);
    model.write("hello world\r\nsecond line");
    EXPECT_EQ(model.text({0, 6}, {1, 6}), "world\nsecond");
    EXPECT_EQ(model.text({1, 6}, {0, 6}), "world\nsecond");
    EXPECT_EQ(model.text({0, 0}, {0, 5}), "hello");
}

struct AnswerRow {
    const char* name;
    std::string input;
    std::string answer;
};

class TerminalAnswerTest : public ::testing::TestWithParam<AnswerRow> {};

TEST_P(TerminalAnswerTest, TheTerminalAnswersQueries) {
    TerminalModel model(5, 20, 10);
    std::string answers;
    model.setAnswerHandler([&answers](std::string_view bytes) { answers.append(bytes); });
    model.write(GetParam().input);
    EXPECT_EQ(answers, GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(Queries, TerminalAnswerTest,
                         ::testing::Values(AnswerRow{"CursorPosition", "ab\x1b[6n", "\x1b[1;3R"},
                                           AnswerRow{"CursorPositionOnSecondLine", "x\r\nabcd\x1b[6n", "\x1b[2;5R"},
                                           AnswerRow{"DeviceStatus", "\x1b[5n", "\x1b[0n"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TerminalModelTest, TypedKeysBecomeTerminalInput) {
    TerminalModel model(5, 20, 10);
    std::string typed;
    model.setAnswerHandler([&typed](std::string_view bytes) { typed.append(bytes); });
    model.typeText("a\xc3\xa9", KeyModifiers::none);
    model.typeText("c", KeyModifiers::control);
    model.typeKey(VTERM_KEY_ENTER, KeyModifiers::none);
    model.typeKey(VTERM_KEY_UP, KeyModifiers::none);
    EXPECT_EQ(typed, "a\xc3\xa9\x03\r\x1b[A");
}

}  // namespace
}  // namespace kovrel::ui
