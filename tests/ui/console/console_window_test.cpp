#include "ui/console/console_window.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QApplication>
#include <QClipboard>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "tests/runner/pty/terminal_child.h"

namespace kovrel::ui {
namespace {

using runner::testing::ended_within;
using runner::testing::start_on_terminal;
using runner::testing::wait_for_exit;

// A guard against a hanging test; the waits end on the console's own signals.
constexpr int guard_ms = 20000;

runner::ConsoleSpec console_spec(bool close_button = true, bool open_on_output = true, bool wait_at_exit = true) {
    return {300, 1000, 600, 500, "encoding...", close_button, open_on_output, wait_at_exit};
}

// Runs the event loop until `done` holds or the console stays silent for the guard time.
bool wait_for_output(ConsoleWindow& window, const std::function<bool()>& done) {
    while (!done()) {
        QSignalSpy arrived(&window, &ConsoleWindow::outputArrived);
        if (!arrived.wait(guard_ms)) {
            return done();
        }
    }
    return true;
}

bool wait_for_screen(ConsoleWindow& window, const QString& text) {
    return wait_for_output(window, [&] { return window.screenText().contains(text); });
}

class ConsoleWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(window_, nullptr); }

    // Runs one pass's shell on the console until it printed `marker`, and waits for it to end.
    int runPass(const std::string& command, const QString& marker) {
        const pid_t pid = start_on_terminal(command, window_->console().terminal_path);
        EXPECT_GT(pid, 0);
        EXPECT_TRUE(wait_for_screen(*window_, marker)) << window_->screenText().toStdString();
        return wait_for_exit(pid);
    }

    int screenLine(int row) const { return window_->terminal().scrollbackCount() + row; }

    std::unique_ptr<ConsoleWindow> window_ = ConsoleWindow::create(console_spec());
};

TEST_F(ConsoleWindowTest, IsTheEncodingWindowPlacedInsideTheScreen) {
    EXPECT_EQ(window_->objectName(), "consoleWindow");
    EXPECT_EQ(window_->windowTitle(), "encoding...");
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window_->geometry(), place_inside(QRect(300, 1000, 600, 500), available));
    EXPECT_TRUE(available.contains(window_->geometry()));
}

struct PlaceRow {
    const char* name;
    QRect wanted;
    QRect available;
    QRect placed;
};

class PlaceInsideTest : public ::testing::TestWithParam<PlaceRow> {};

TEST_P(PlaceInsideTest, MovesTheWindowInsideTheScreen) {
    EXPECT_EQ(place_inside(GetParam().wanted, GetParam().available), GetParam().placed);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, PlaceInsideTest,
    ::testing::Values(PlaceRow{"LargeScreen", {300, 1000, 600, 500}, {0, 0, 1920, 1600}, {300, 1000, 600, 500}},
                      PlaceRow{"ShortScreen", {300, 1000, 600, 500}, {0, 0, 1920, 1080}, {300, 580, 600, 500}},
                      PlaceRow{"SmallScreen", {300, 1000, 600, 500}, {0, 0, 800, 600}, {200, 100, 600, 500}},
                      PlaceRow{"TinyScreen", {300, 1000, 600, 500}, {0, 0, 400, 300}, {0, 0, 400, 300}},
                      PlaceRow{"OffsetScreen", {300, 1000, 600, 500}, {100, 50, 1024, 768}, {300, 318, 600, 500}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ConsoleWindowTest, ProgressLinesRewrittenWithCarriageReturnStayOneLine) {
    runPass("printf 'Pos: 1.0s 25f\\rPos: 2.0s 50f\\rPos: 3.0s 75f\\n'; echo done", "done");
    EXPECT_EQ(window_->terminal().lineText(screenLine(0)), "Pos: 3.0s 75f");
    EXPECT_EQ(window_->terminal().lineText(screenLine(1)), "done");
    EXPECT_TRUE(window_->scrollbackText().isEmpty());
}

TEST_F(ConsoleWindowTest, Utf8TextShowsAsText) {
    const QString text = QString::fromUtf8(
        "Gr\xc3\xbc\xc3\x9f"
        "e \xe2\x86\x92 \xe6\x97\xa5\xe6\x9c\xac!");
    runPass("printf 'Gr\\303\\274\\303\\237e \\342\\206\\222 \\346\\227\\245\\346\\234\\254!\\n'", "!");
    EXPECT_EQ(window_->terminal().lineText(screenLine(0)), text);
    // Two wide glyphs take two cells each, so the '!' is in column 12.
    EXPECT_EQ(window_->terminal().line(screenLine(0))[12].ch, U'!');
}

TEST_F(ConsoleWindowTest, ColoursAndBoldReachTheScreen) {
    runPass("printf '\\033[1;31mred\\033[0m plain\\n'", "plain");
    const TerminalLine line = window_->terminal().line(screenLine(0));
    EXPECT_NE(line[0].attributes & TerminalCell::bold, 0);
    EXPECT_GT((line[0].foreground >> 16) & 0xff, 0x80u) << std::hex << line[0].foreground;
    EXPECT_LT(line[0].foreground & 0xffff, 0x4040u) << std::hex << line[0].foreground;
    EXPECT_EQ(line[4].attributes, 0);
    EXPECT_EQ(line[4].foreground, TerminalModel::default_foreground);
}

TEST_F(ConsoleWindowTest, AFloodKeepsTheNewestLinesInABoundedScrollback) {
    runPass("seq 1 30000; echo end", "end");
    const QStringList scrollback = window_->scrollbackText();
    ASSERT_EQ(scrollback.size(), ConsoleWindow::scrollback_lines);
    // The scrollback is the unbroken run of lines just above the screen.
    const int first = scrollback.front().toInt();
    for (int index = 0; index < scrollback.size(); ++index) {
        ASSERT_EQ(scrollback[index].toInt(), first + index) << index;
    }
    EXPECT_EQ(window_->terminal().lineText(screenLine(0)).toInt(), first + scrollback.size());
    EXPECT_TRUE(window_->screenText().contains("30000\nend"));
}

// The last number in `line`, or -1.
int last_number(const QString& line) {
    static const QRegularExpression number(QStringLiteral("(\\d+)\\D*$"));
    const QRegularExpressionMatch match = number.match(line);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

struct FloodRow {
    const char* name;
    const char* command;  // prints numbered lines from `step` to `last`, then "end"
    int step;
    int last;
};

void PrintTo(const FloodRow& row, std::ostream* out) {
    *out << row.name;
}

class ConsoleFloodTest : public ConsoleWindowTest, public ::testing::WithParamInterface<FloodRow> {};

// The terminal is stuck (the feed hook blocks the GUI thread) while a child writes several times the backlog's
// limit: the child must still run to its end, the backlog stay bounded, and the window end up as a terminal that
// had shown everything would: the newest output on screen and an unbroken scrollback above it.
TEST_P(ConsoleFloodTest, AFloodWhileTheTerminalIsStuckNeverHoldsUpTheWriter) {
    const FloodRow row = GetParam();
    // Shared with the hook and the timer, which the window may keep beyond a failing test.
    struct Observed {
        pid_t pid = -1;
        bool stuck = false;
        bool ended_while_stuck = false;
        bool next_turn = false;
        std::size_t pending_on_next_turn = 0;
    };
    const auto observed = std::make_shared<Observed>();
    ConsoleWindow* const window = window_.get();
    window_->setFeedHook([observed, window](std::string_view) {
        if (observed->stuck) {
            return;
        }
        observed->stuck = true;
        observed->ended_while_stuck = ended_within(observed->pid, guard_ms);
        QTimer::singleShot(0, window, [observed, window] {
            observed->next_turn = true;
            observed->pending_on_next_turn = window->backlog().pending_bytes();
        });
    });
    observed->pid = start_on_terminal(row.command, window_->console().terminal_path);
    ASSERT_GT(observed->pid, 0);
    ASSERT_TRUE(wait_for_screen(*window_, "\nend")) << window_->screenText().toStdString();
    EXPECT_EQ(wait_for_exit(observed->pid), 0);
    EXPECT_TRUE(observed->ended_while_stuck) << "the writer was held up by the terminal";

    const runner::OutputBacklog& backlog = window_->backlog();
    EXPECT_LE(backlog.peak_bytes(), backlog.limit_bytes());
    EXPECT_GT(backlog.dropped_bytes(), 2 * backlog.limit_bytes()) << "the flood was not far larger than the limit";
    // The terminal is fed in time slices: the event loop had its turn while output was still waiting.
    EXPECT_TRUE(observed->next_turn);
    EXPECT_GT(observed->pending_on_next_turn, 0u);

    QStringList lines = window_->scrollbackText() + window_->screenText().split(u'\n');
    ASSERT_EQ(window_->scrollbackText().size(), ConsoleWindow::scrollback_lines);
    const qsizetype end = lines.indexOf("end");
    ASSERT_GT(end, ConsoleWindow::scrollback_lines);
    lines = lines.mid(0, end);
    const int first = last_number(lines.front());
    for (qsizetype index = 0; index < lines.size(); ++index) {
        ASSERT_EQ(last_number(lines[index]), first + row.step * static_cast<int>(index))
            << index << ": " << lines[index].toStdString();
    }
    EXPECT_EQ(last_number(lines.back()), row.last);
}

INSTANTIATE_TEST_SUITE_P(
    Floods, ConsoleFloodTest,
    ::testing::Values(FloodRow{"NumberedLines", "seq 1 3000000 | cat; echo end", 1, 3000000},
                      // mencoder's kind of output: a progress line rewritten with '\r', a message now and then.
                      FloodRow{"ProgressLines",
                               "awk 'BEGIN { for (i = 1; i <= 2000000; i++) { printf \"Pos: %7d\\r\", i;"
                               " if (i % 25 == 0) printf \"Skipping frame %d!\\n\", i } }' | cat; echo end",
                               25, 2000000}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ConsoleWindowTest, TypedKeysReachTheChild) {
    const pid_t pid = start_on_terminal("echo ready; read line; echo \"got:$line\"", window_->console().terminal_path);
    ASSERT_TRUE(wait_for_screen(*window_, "ready"));
    QTest::keyClicks(&window_->view(), "abc");
    QTest::keyClick(&window_->view(), Qt::Key_Return);
    EXPECT_TRUE(wait_for_screen(*window_, "got:abc")) << window_->screenText().toStdString();
    wait_for_exit(pid);
}

TEST_F(ConsoleWindowTest, ControlCTypedInTheConsoleInterruptsTheChild) {
    const pid_t pid = start_on_terminal("echo ready; read line; echo survived", window_->console().terminal_path);
    ASSERT_TRUE(wait_for_screen(*window_, "ready"));
    QTest::keyClick(&window_->view(), Qt::Key_C, Qt::ControlModifier);
    const int status = wait_for_exit(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
}

TEST_F(ConsoleWindowTest, CursorPositionReportsAreAnswered) {
    runPass(
        "stty raw -echo; printf 'ab\\033[6n'; reply=$(dd bs=1 count=6 2>/dev/null); stty sane;"
        " printf '\\nreply:%s\\n' \"${reply#?}\"",
        "reply:");
    EXPECT_TRUE(window_->screenText().contains("reply:[1;3R")) << window_->screenText().toStdString();
}

TEST_F(ConsoleWindowTest, TheTerminalSizeIsSetBeforeTheWindowIsShown) {
    ASSERT_FALSE(window_->isVisible());
    const QSize cell = window_->view().cellSize();
    EXPECT_EQ(window_->terminal().rows(), 500 / cell.height());
    EXPECT_EQ(window_->terminal().cols(), window_->view().width() / cell.width());
    EXPECT_GT(window_->view().width(), 500);
    runPass("echo \"size $(stty size)\"", "size ");
    const QString expected = QString("size %1 %2").arg(window_->terminal().rows()).arg(window_->terminal().cols());
    EXPECT_TRUE(window_->screenText().contains(expected)) << window_->screenText().toStdString();
}

TEST_F(ConsoleWindowTest, TheTerminalSizeFollowsTheWindowSize) {
    window_->show();
    window_->resize(400, 260);
    const QSize cell = window_->view().cellSize();
    const int rows = window_->view().height() / cell.height();
    const int cols = window_->view().width() / cell.width();
    ASSERT_EQ(window_->terminal().rows(), rows);
    ASSERT_EQ(window_->terminal().cols(), cols);
    runPass("echo \"size $(stty size)\"", "size ");
    EXPECT_TRUE(window_->screenText().contains(QString("size %1 %2").arg(rows).arg(cols)))
        << window_->screenText().toStdString();
}

TEST_F(ConsoleWindowTest, ALaterPassShowsOnTheSamePtyAndBringsTheClosedWindowBack) {
    const std::string terminal = window_->console().terminal_path;
    runPass("echo first pass", "first pass");
    ASSERT_TRUE(window_->isVisible());
    QSignalSpy closed(window_.get(), &ConsoleWindow::closedByUser);
    window_->close();
    EXPECT_FALSE(window_->isVisible());
    EXPECT_EQ(closed.count(), 1);

    EXPECT_EQ(window_->console().terminal_path, terminal);
    runPass("echo second pass", "second pass");
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->screenText().contains("first pass\r\nsecond pass") ||
                window_->screenText().contains("first pass\nsecond pass"));
}

struct OptionsRow {
    const char* name;
    bool close_button;
    bool open_on_output;
    bool shown_at_start;
    bool user_can_close;
};

class ConsoleOptionsTest : public ::testing::TestWithParam<OptionsRow> {};

TEST_P(ConsoleOptionsTest, ShowAndCloseFollowTheOptions) {
    const OptionsRow row = GetParam();
    const auto window = ConsoleWindow::create(console_spec(row.close_button, row.open_on_output, true));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->isVisible(), row.shown_at_start);

    const pid_t pid = start_on_terminal("echo output", window->console().terminal_path);
    ASSERT_TRUE(wait_for_screen(*window, "output"));
    wait_for_exit(pid);
    EXPECT_TRUE(window->isVisible());

    QSignalSpy closed(window.get(), &ConsoleWindow::closedByUser);
    window->close();
    EXPECT_EQ(window->isVisible(), !row.user_can_close);
    EXPECT_EQ(closed.count(), row.user_can_close ? 1 : 0);
    EXPECT_TRUE(window->screenText().startsWith("output")) << "closing loses nothing";
}

INSTANTIATE_TEST_SUITE_P(Options, ConsoleOptionsTest,
                         ::testing::Values(OptionsRow{"CloseAuto", true, true, false, true},
                                           OptionsRow{"Close", true, false, true, true},
                                           OptionsRow{"Auto", false, true, false, false},
                                           OptionsRow{"None", false, false, true, false}),
                         [](const auto& row) { return std::string(row.param.name); });

struct WaitRow {
    const char* name;
    bool wait_at_exit;
    bool shown;
    bool waits;
};

class ConsoleWaitTest : public ::testing::TestWithParam<WaitRow> {};

// A console shown for WAIT keeps shut-down waiting until the user closes it; otherwise shut-down goes on at once
// (the event loop does not even run).
TEST_P(ConsoleWaitTest, ShutDownWaitsForTheUserOnlyWhenShownWithWait) {
    const WaitRow row = GetParam();
    const auto window = ConsoleWindow::create(console_spec(true, true, row.wait_at_exit));
    ASSERT_NE(window, nullptr);
    if (row.shown) {
        window->show();
    }
    EXPECT_EQ(window->isShownForWait(), row.waits);

    bool closed_while_shown = false;
    bool loop_ran = false;
    QTimer::singleShot(0, window.get(), [&] {
        loop_ran = true;
        closed_while_shown = window->isVisible();
        window->close();
    });
    window->shutDown();
    EXPECT_EQ(loop_ran, row.waits);
    EXPECT_EQ(closed_while_shown, row.waits);
    EXPECT_FALSE(window->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Wait, ConsoleWaitTest,
                         ::testing::Values(WaitRow{"ShownWithWait", true, true, true},
                                           WaitRow{"HiddenWithWait", true, false, false},
                                           WaitRow{"ShownWithoutWait", false, true, false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ConsoleWindowTest, OutputAfterShutDownDoesNotShowTheWindowAgain) {
    window_->shutDown();
    runPass("echo late", "late");
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(ConsoleWindowTest, TheScrollbackScrollsWithKeysAndWheel) {
    window_->show();
    runPass("seq 1 500; echo end", "end");
    TerminalView& view = window_->view();
    const int rows = window_->terminal().rows();
    const int bottom = view.firstVisibleLine();

    QTest::keyClick(&view, Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(view.firstVisibleLine(), bottom - (rows - 1));
    QTest::keyClick(&view, Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(view.firstVisibleLine(), bottom - 2 * (rows - 1));
    QTest::keyClick(&view, Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_EQ(view.firstVisibleLine(), bottom - (rows - 1));

    const QPoint centre = view.rect().center();
    QWheelEvent wheel_down(centre, view.mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel_down);
    EXPECT_EQ(view.firstVisibleLine(), bottom - (rows - 1) + 3);

    const auto* scroll_bar = window_->findChild<QScrollBar*>("scrollbackScrollBar");
    ASSERT_NE(scroll_bar, nullptr);
    EXPECT_EQ(scroll_bar->value(), view.firstVisibleLine());

    // Output while scrolled back leaves the shown text where it is.
    const QString shown = window_->terminal().lineText(view.firstVisibleLine());
    runPass("seq 1 50; echo more", "more");
    EXPECT_EQ(window_->terminal().lineText(view.firstVisibleLine()), shown);
}

TEST_F(ConsoleWindowTest, DraggedTextIsCopiedWithControlShiftC) {
    window_->show();
    runPass("echo hello world", "hello world");
    TerminalView& view = window_->view();
    const QSize cell = view.cellSize();
    const int y = cell.height() / 2;
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(6 * cell.width(), y));
    QTest::mouseMove(&view, QPoint(8 * cell.width(), y));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(11 * cell.width(), y));
    EXPECT_EQ(view.selectedText(), "world");
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "world");
}

}  // namespace
}  // namespace kovrel::ui
