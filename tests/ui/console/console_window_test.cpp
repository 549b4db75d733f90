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

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "tests/support/rows.h"
#include "tests/support/terminal_child.h"
#include "tests/ui/console/hang_guard.h"

namespace kovrel::ui {
namespace {

using test_support::PrintTo;

using runner::testing::ended_within;
using runner::testing::start_on_terminal;
using runner::testing::wait_for_exit;

// A guard against a hanging test; the waits end on the console's own signals.
constexpr int guard_ms = 20000;

// The console Kovrel opens, with other options.
runner::ConsoleDescription described_console(bool close_button, bool open_on_output, bool wait_at_exit) {
    runner::ConsoleDescription description = runner::console_description;
    description.close_button = close_button;
    description.open_on_output = open_on_output;
    description.wait_at_exit = wait_at_exit;
    return description;
}

// Runs the event loop until `done` holds or the console stays silent for the guard time.
bool wait_for_output(ConsoleWindow& window, const std::function<bool()>& done) {
    while (!done()) {
        QSignalSpy arrived(&window, &ConsoleWindow::output_arrived);
        if (!arrived.wait(guard_ms)) {
            return done();
        }
    }
    return true;
}

bool wait_for_screen(ConsoleWindow& window, const QString& text) {
    return wait_for_output(window, [&] { return window.screen_text().contains(text); });
}

class ConsoleWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(window_, nullptr); }

    // Runs one pass's shell on the console until it printed `marker`, and waits for it to end.
    int run_pass(const std::string& command, const QString& marker) {
        const pid_t pid = start_on_terminal(command, window_->console().terminal_path);
        EXPECT_GT(pid, 0);
        EXPECT_TRUE(wait_for_screen(*window_, marker)) << window_->screen_text().toStdString();
        return wait_for_exit(pid);
    }

    int screen_line(int row) const { return window_->terminal().scrollback_count() + row; }

    std::unique_ptr<ConsoleWindow> window_ = ConsoleWindow::create(runner::console_description);
};

TEST_F(ConsoleWindowTest, IsTheEncodingWindowPlacedInsideTheScreen) {
    EXPECT_EQ(window_->objectName(), "consoleWindow");
    EXPECT_EQ(window_->windowTitle(), "encoding...");
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_GE(window_->width(), 600);
    EXPECT_EQ(window_->geometry(), place_inside(QRect(300, 1000, window_->width(), 500), available));
    EXPECT_TRUE(available.contains(window_->geometry()));
}

TEST_F(ConsoleWindowTest, OpensAtLeastEightyColumnsWide) {
    EXPECT_GE(window_->terminal().cols(), 80);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    EXPECT_GE(window_->terminal().cols(), 80) << "once shown and laid out";
}

TEST(ConsoleWidthTest, AWiderDescribedWidthIsKept) {
    runner::ConsoleDescription description = runner::console_description;
    description.left = 0;
    description.width = QGuiApplication::primaryScreen()->availableGeometry().width();
    const auto window = ConsoleWindow::create(description);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->width(), description.width);
}

// mencoder's status line, which it ends with '\r' and prints anew for each frame: as Debian's mencoder 1.5 printed
// it on a terminal, then as it grows in a long encode (more frames, a faster rate, a larger file).
const std::string status_lines[] = {
    "Pos:  39.8s    999f (101%)  0.00fps Trem:   0min   0mb  A-V:-0.000 [2:117]",
    "Pos:1234.5s  30860f (15%) 112.35fps Trem:  13min 583mb  A-V:-0.010 [1794:128]",
    "Pos:5000.1s 125000f (85%) 312.35fps Trem:  13min 1583mb  A-V:-0.010 [11794:320]",
};

TEST_F(ConsoleWindowTest, TheEncodersStatusLineIsRewrittenInPlaceOnOneScreenLine) {
    std::string command = "printf '%s\\r'";
    for (const std::string& line : status_lines) {
        command += " '" + line + "'";
    }
    run_pass(command + "; printf '\\nend\\n'", "\nend");
    EXPECT_EQ(window_->terminal().line_text(screen_line(0)).toStdString(), status_lines[2]);
    EXPECT_EQ(window_->terminal().line_text(screen_line(1)), "end");
    EXPECT_TRUE(window_->scrollback_text().isEmpty());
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
    run_pass("printf 'Pos: 1.0s 25f\\rPos: 2.0s 50f\\rPos: 3.0s 75f\\n'; echo done", "done");
    EXPECT_EQ(window_->terminal().line_text(screen_line(0)), "Pos: 3.0s 75f");
    EXPECT_EQ(window_->terminal().line_text(screen_line(1)), "done");
    EXPECT_TRUE(window_->scrollback_text().isEmpty());
}

// What a separator line naming `description` looks like on a terminal `cols` wide.
QString separator(const QString& description, int cols) {
    QString line = QStringLiteral("\u2500\u2500 ") + description + u' ';
    while (line.size() < cols) {
        line += QChar(0x2500);
    }
    return line;
}

struct BeforeJobRow {
    const char* name;
    const char* command;  // what the console shows before the job begins; nullptr: nothing
    const char* shown;    // the last line it leaves
};

class ConsoleJobTest : public ConsoleWindowTest, public ::testing::WithParamInterface<BeforeJobRow> {};

TEST_P(ConsoleJobTest, AJobBeginsBelowASeparatorOnALineOfItsOwn) {
    const BeforeJobRow row = GetParam();
    if (row.command != nullptr) {
        run_pass(row.command, row.shown);
    }
    const QString description = QStringLiteral("job: 2 passes -> /home/u/out.avi");
    window_->begin_job(description);
    if (row.command == nullptr) {
        EXPECT_FALSE(window_->isVisible()) << "AUTO: only the encoder's output shows the window";
    }

    const TerminalModel& terminal = window_->terminal();
    const int at = terminal.cursor().line - 1;
    EXPECT_EQ(terminal.cursor().col, 0);
    EXPECT_EQ(terminal.line_text(at), separator(description, terminal.cols()));
    if (row.command == nullptr) {
        EXPECT_EQ(at, screen_line(0));
    } else {
        EXPECT_EQ(terminal.line_text(at - 1), row.shown) << "the output before is left whole";
    }
    const TerminalLine cells = terminal.line(at);
    EXPECT_NE(cells[0].foreground, TerminalModel::default_foreground) << "the rule stands out";
    EXPECT_NE(cells[3].attributes & TerminalCell::bold, 0) << "the name stands out";

    run_pass("echo job output", "job output");
    EXPECT_EQ(terminal.line_text(at + 1), "job output");
    const TerminalLine output = terminal.line(at + 1);
    EXPECT_EQ(output[0].foreground, TerminalModel::default_foreground) << "the job's output has the default colours";
    EXPECT_EQ(output[0].attributes, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Before, ConsoleJobTest,
    ::testing::Values(BeforeJobRow{"Nothing", nullptr, ""}, BeforeJobRow{"ALineEnd", "echo earlier", "earlier"},
                      // mencoder leaves its last status line with the cursor at its start.
                      BeforeJobRow{"AStatusLine", "printf 'Pos:  39.8s    999f\\r'", "Pos:  39.8s    999f"},
                      BeforeJobRow{"HalfALine", "printf 'no line end'", "no line end"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ConsoleWindowTest, ALongJobNameWrapsAndItsControlCharactersShowAsText) {
    run_pass("echo earlier", "earlier");
    const QString path = QStringLiteral("/tmp/") + QString(150, u'x') + QStringLiteral("\x1b[2J\n.avi");
    window_->begin_job("job: 1 pass -> " + path);

    const TerminalModel& terminal = window_->terminal();
    EXPECT_EQ(terminal.cursor().col, 0);
    QString shown;
    for (int line = screen_line(1); line < terminal.cursor().line; ++line) {
        shown += terminal.line_text(line);
    }
    EXPECT_EQ(shown, QStringLiteral("\u2500\u2500 job: 1 pass -> /tmp/") + QString(150, u'x') + "?[2J?.avi");
    EXPECT_EQ(terminal.line_text(screen_line(0)), "earlier") << "the name does not act on the terminal";
}

TEST_F(ConsoleWindowTest, ABeginningJobScrollsTheViewToTheBottom) {
    window_->show();
    run_pass("seq 1 500; echo end", "end");
    TerminalView& view = window_->view();
    QTest::keyClick(&view, Qt::Key_PageUp, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_PageUp, Qt::ShiftModifier);
    ASSERT_GT(view.scroll_offset(), 0);

    window_->begin_job("job: 1 pass -> /tmp/out.avi");
    EXPECT_EQ(view.scroll_offset(), 0);
    const TerminalModel& terminal = window_->terminal();
    const int at = terminal.cursor().line - 1;
    EXPECT_GE(at, view.first_visible_line());
    EXPECT_LT(at, view.first_visible_line() + terminal.rows());
    EXPECT_EQ(terminal.line_text(at), separator("job: 1 pass -> /tmp/out.avi", terminal.cols()));
    const auto* scroll_bar = window_->findChild<QScrollBar*>("scrollbackScrollBar");
    ASSERT_NE(scroll_bar, nullptr);
    EXPECT_EQ(scroll_bar->value(), scroll_bar->maximum());
}

// The terminal is stuck (the feed hook blocks the GUI thread) while one job's pass prints far more than a piece, the
// next job begins, and its pass prints as much: the separator goes just below all that was read when the job began,
// not where the terminal happened to have got to, nor at the end of a later piece.
TEST_F(ConsoleWindowTest, AJobBeginsBelowTheOutputBeforeItWhileTheTerminalIsBehind) {
    constexpr int count = 4000;  // lines of 60 digits, half from each job: fewer than the scrollback holds, none wraps
    const auto number = [](int n) { return QStringLiteral("%1").arg(n, 60, 10, QChar(u'0')); };
    struct Observed {
        pid_t first = -1;
        pid_t second = -1;
        bool begun = false;
        // Line feeds read when the job began: the reader may still add to them while it begins.
        std::size_t lines_read_before = 0;
        std::size_t lines_read_after = 0;
        std::size_t pending_bytes = 0;
    };
    const auto observed = std::make_shared<Observed>();
    ConsoleWindow* const window = window_.get();
    const std::string terminal_path = window_->console().terminal_path;
    window_->set_feed_hook([observed, window, terminal_path](std::string_view piece) {
        if (observed->begun) {
            return;
        }
        observed->begun = true;
        ended_within(observed->first, guard_ms);
        const auto in_piece = static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
        observed->pending_bytes = window->backlog().pending_bytes();
        observed->lines_read_before = in_piece + window->backlog().pending_lines();
        window->begin_job("job: next");
        observed->lines_read_after = in_piece + window->backlog().pending_lines();
        observed->second = start_on_terminal("seq -f '%060g' 2001 4000", terminal_path);
        ended_within(observed->second, guard_ms);
    });
    observed->first = start_on_terminal("seq -f '%060g' 1 2000", terminal_path);
    ASSERT_GT(observed->first, 0);
    ASSERT_TRUE(wait_for_screen(*window_, number(count))) << window_->screen_text().toStdString();
    EXPECT_EQ(wait_for_exit(observed->first), 0);
    ASSERT_GT(observed->second, 0);
    EXPECT_EQ(wait_for_exit(observed->second), 0);
    ASSERT_GT(observed->pending_bytes, 0u) << "the terminal was not behind";

    QStringList lines = window_->scrollback_text() + window_->screen_text().split(u'\n');
    const qsizetype at = lines.indexOf(separator("job: next", window_->terminal().cols()));
    ASSERT_GT(at, 0);
    // One more line above it when the reader had read into a line, or up to its '\r' but not its '\n'.
    EXPECT_GE(static_cast<std::size_t>(at), observed->lines_read_before);
    EXPECT_LE(static_cast<std::size_t>(at), observed->lines_read_after + 1);
    // Nothing is lost or reordered around it; where the reader had read up to the middle of a line, the line goes on
    // below the separator.
    lines.removeAt(at);
    if (lines[at - 1].size() < 60) {
        lines[at - 1] += lines[at];
        lines.removeAt(at);
    }
    lines.removeAll(QString());
    ASSERT_EQ(lines.size(), count);
    for (int index = 0; index < count; ++index) {
        ASSERT_EQ(lines[index], number(index + 1)) << index;
    }
}

TEST_F(ConsoleWindowTest, Utf8TextShowsAsText) {
    const QString text = QString::fromUtf8(
        "Gr\xc3\xbc\xc3\x9f"
        "e \xe2\x86\x92 \xe6\x97\xa5\xe6\x9c\xac!");
    run_pass("printf 'Gr\\303\\274\\303\\237e \\342\\206\\222 \\346\\227\\245\\346\\234\\254!\\n'", "!");
    EXPECT_EQ(window_->terminal().line_text(screen_line(0)), text);
    // Two wide glyphs take two cells each, so the '!' is in column 12.
    EXPECT_EQ(window_->terminal().line(screen_line(0))[12].ch, U'!');
}

TEST_F(ConsoleWindowTest, ColoursAndBoldReachTheScreen) {
    run_pass("printf '\\033[1;31mred\\033[0m plain\\n'", "plain");
    const TerminalLine line = window_->terminal().line(screen_line(0));
    EXPECT_NE(line[0].attributes & TerminalCell::bold, 0);
    EXPECT_GT((line[0].foreground >> 16) & 0xff, 0x80u) << std::hex << line[0].foreground;
    EXPECT_LT(line[0].foreground & 0xffff, 0x4040u) << std::hex << line[0].foreground;
    EXPECT_EQ(line[4].attributes, 0);
    EXPECT_EQ(line[4].foreground, TerminalModel::default_foreground);
}

TEST_F(ConsoleWindowTest, AFloodKeepsTheNewestLinesInABoundedScrollback) {
    run_pass("seq 1 30000; echo end", "end");
    const QStringList scrollback = window_->scrollback_text();
    ASSERT_EQ(scrollback.size(), ConsoleWindow::scrollback_lines);
    // The scrollback is the unbroken run of lines just above the screen.
    const int first = scrollback.front().toInt();
    for (int index = 0; index < scrollback.size(); ++index) {
        ASSERT_EQ(scrollback[index].toInt(), first + index) << index;
    }
    EXPECT_EQ(window_->terminal().line_text(screen_line(0)).toInt(), first + scrollback.size());
    EXPECT_TRUE(window_->screen_text().contains("30000\nend"));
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
    window_->set_feed_hook([observed, window](std::string_view) {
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
    ASSERT_TRUE(wait_for_screen(*window_, "\nend")) << window_->screen_text().toStdString();
    EXPECT_EQ(wait_for_exit(observed->pid), 0);
    EXPECT_TRUE(observed->ended_while_stuck) << "the writer was held up by the terminal";

    const runner::OutputBacklog& backlog = window_->backlog();
    EXPECT_LE(backlog.peak_bytes(), backlog.limit_bytes());
    EXPECT_GT(backlog.dropped_bytes(), 2 * backlog.limit_bytes()) << "the flood was not far larger than the limit";
    // The terminal is fed in time slices: the event loop had its turn while output was still waiting.
    EXPECT_TRUE(observed->next_turn);
    EXPECT_GT(observed->pending_on_next_turn, 0u);

    QStringList lines = window_->scrollback_text() + window_->screen_text().split(u'\n');
    ASSERT_EQ(window_->scrollback_text().size(), ConsoleWindow::scrollback_lines);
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

// A shell command that prints `bytes` exactly, each as an octal escape of printf.
std::string printf_command(std::string_view bytes) {
    std::string command = "printf '";
    for (const char byte : bytes) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\%03o", static_cast<unsigned char>(byte));
        command += escape;
    }
    return command + "'";
}

std::string repeated(const std::string& text, int count) {
    std::string out;
    for (int index = 0; index < count; ++index) {
        out += text;
    }
    return out;
}

// Long enough for a console that stops answering to fail, not hang the run.
constexpr auto hang_limit = std::chrono::seconds(60);

struct HostileRow {
    const char* name;
    std::string output;
};

class ConsoleHostileOutputTest : public ConsoleWindowTest, public ::testing::WithParamInterface<HostileRow> {};

// An encoder's output that crashed the console or froze it, printed through the pty as an encoder prints it: the
// console shows what the pass printed after it, and the next pass's output.
TEST_P(ConsoleHostileOutputTest, TheConsoleGoesOnAnswering) {
    const testing::HangGuard guard(GetParam().name, hang_limit);
    run_pass(printf_command(GetParam().output + "\r\nfirst pass\r\n"), "first pass");
    run_pass("echo second pass", "second pass");
    EXPECT_TRUE(window_->screen_text().contains("first pass\nsecond pass")) << window_->screen_text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Libvterm, ConsoleHostileOutputTest,
                         ::testing::Values(
                             // mencoder prints a source path that holds the sequence.
                             HostileRow{"ManyParameters", "File not found: '\x1b[" + repeated("1;", 40) + "m'"},
                             // The first output of all: nothing to repeat.
                             HostileRow{"RepeatFirst", "\x1b[b"},
                             HostileRow{"RepeatAfterCombiningMark", "\xcc\x81\x1b[3b"},
                             HostileRow{"C1ControlInUtf8ThenErase", "\xc2\x85\x1b[K"}),
                         [](const auto& row) { return std::string(row.param.name); });

// A line whose wide glyph reaches the last column scrolls off, and the window is made one column narrower and one
// row taller at once: the line comes back into a screen where only the glyph's left half would fit.
TEST_F(ConsoleWindowTest, AWideGlyphComingBackIntoANarrowerWindowShowsAsABlank) {
    const testing::HangGuard guard("wide glyph", hang_limit);
    window_->show();
    window_->resize(400, 260);
    const TerminalModel& terminal = window_->terminal();
    const int rows = terminal.rows();
    const int cols = terminal.cols();
    const std::string line(static_cast<std::size_t>(cols - 2), 'x');
    run_pass(printf_command(line + "\xe4\xb8\xad\r\nready" + repeated("\r\n", rows - 1)), "ready");
    ASSERT_EQ(window_->scrollback_text().back().toStdString(), line + "\xe4\xb8\xad");

    const QSize cell = window_->view().cell_size();
    window_->resize(400 - cell.width(), 260 + cell.height());
    ASSERT_EQ(terminal.cols(), cols - 1);
    ASSERT_EQ(terminal.rows(), rows + 1);
    EXPECT_EQ(terminal.line_text(terminal.scrollback_count()).toStdString(), line);
    run_pass("echo after", "after");
}

TEST_F(ConsoleWindowTest, AConsoleNarrowerThanTwoColumnsStillHoldsAWideGlyph) {
    const testing::HangGuard guard("one column", hang_limit);
    window_->show();
    const auto* scroll_bar = window_->findChild<QScrollBar*>("scrollbackScrollBar");
    ASSERT_NE(scroll_bar, nullptr);
    window_->resize(scroll_bar->width() + 1, 260);
    ASSERT_LT(window_->view().width(), 2 * window_->view().cell_size().width());
    EXPECT_EQ(window_->terminal().cols(), TerminalModel::min_cols);
    run_pass(printf_command("\xe4\xb8\xad\r\nok\r\n"), "ok");
    EXPECT_EQ(window_->terminal().line(window_->terminal().scrollback_count())[0].ch, U'\u4e2d');
    run_pass("echo go", "go");
}

TEST_F(ConsoleWindowTest, TypedKeysReachTheChild) {
    const pid_t pid = start_on_terminal("echo ready; read line; echo \"got:$line\"", window_->console().terminal_path);
    ASSERT_TRUE(wait_for_screen(*window_, "ready"));
    QTest::keyClicks(&window_->view(), "abc");
    QTest::keyClick(&window_->view(), Qt::Key_Return);
    EXPECT_TRUE(wait_for_screen(*window_, "got:abc")) << window_->screen_text().toStdString();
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
    run_pass(
        "stty raw -echo; printf 'ab\\033[6n'; reply=$(dd bs=1 count=6 2>/dev/null); stty sane;"
        " printf '\\nreply:%s\\n' \"${reply#?}\"",
        "reply:");
    EXPECT_TRUE(window_->screen_text().contains("reply:[1;3R")) << window_->screen_text().toStdString();
}

TEST_F(ConsoleWindowTest, TheTerminalSizeIsSetBeforeTheWindowIsShown) {
    ASSERT_FALSE(window_->isVisible());
    const QSize cell = window_->view().cell_size();
    EXPECT_EQ(window_->terminal().rows(), 500 / cell.height());
    EXPECT_EQ(window_->terminal().cols(), window_->view().width() / cell.width());
    EXPECT_GT(window_->view().width(), 500);
    run_pass("echo \"size $(stty size)\"", "size ");
    const QString expected = QString("size %1 %2").arg(window_->terminal().rows()).arg(window_->terminal().cols());
    EXPECT_TRUE(window_->screen_text().contains(expected)) << window_->screen_text().toStdString();
}

TEST_F(ConsoleWindowTest, TheTerminalSizeFollowsTheWindowSize) {
    window_->show();
    window_->resize(400, 260);
    const QSize cell = window_->view().cell_size();
    const int rows = window_->view().height() / cell.height();
    const int cols = window_->view().width() / cell.width();
    ASSERT_EQ(window_->terminal().rows(), rows);
    ASSERT_EQ(window_->terminal().cols(), cols);
    run_pass("echo \"size $(stty size)\"", "size ");
    EXPECT_TRUE(window_->screen_text().contains(QString("size %1 %2").arg(rows).arg(cols)))
        << window_->screen_text().toStdString();
}

TEST_F(ConsoleWindowTest, ALaterPassShowsOnTheSamePtyAndBringsTheClosedWindowBack) {
    const std::string terminal = window_->console().terminal_path;
    run_pass("echo first pass", "first pass");
    ASSERT_TRUE(window_->isVisible());
    QSignalSpy closed(window_.get(), &ConsoleWindow::closed_by_user);
    window_->close();
    EXPECT_FALSE(window_->isVisible());
    EXPECT_EQ(closed.count(), 1);

    EXPECT_EQ(window_->console().terminal_path, terminal);
    run_pass("echo second pass", "second pass");
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->screen_text().contains("first pass\r\nsecond pass") ||
                window_->screen_text().contains("first pass\nsecond pass"));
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
    const auto window = ConsoleWindow::create(described_console(row.close_button, row.open_on_output, true));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->isVisible(), row.shown_at_start);

    const pid_t pid = start_on_terminal("echo output", window->console().terminal_path);
    ASSERT_TRUE(wait_for_screen(*window, "output"));
    wait_for_exit(pid);
    EXPECT_TRUE(window->isVisible());

    QSignalSpy closed(window.get(), &ConsoleWindow::closed_by_user);
    window->close();
    EXPECT_EQ(window->isVisible(), !row.user_can_close);
    EXPECT_EQ(closed.count(), row.user_can_close ? 1 : 0);
    EXPECT_TRUE(window->screen_text().startsWith("output")) << "closing loses nothing";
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
    const auto window = ConsoleWindow::create(described_console(true, true, row.wait_at_exit));
    ASSERT_NE(window, nullptr);
    if (row.shown) {
        window->show();
    }
    EXPECT_EQ(window->is_shown_for_wait(), row.waits);

    bool closed_while_shown = false;
    bool loop_ran = false;
    QTimer::singleShot(0, window.get(), [&] {
        loop_ran = true;
        closed_while_shown = window->isVisible();
        window->close();
    });
    window->shut_down();
    EXPECT_EQ(loop_ran, row.waits);
    EXPECT_EQ(closed_while_shown, row.waits);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->screen_text().contains(ConsoleWindow::wait_notice), row.waits);
}

INSTANTIATE_TEST_SUITE_P(Wait, ConsoleWaitTest,
                         ::testing::Values(WaitRow{"ShownWithWait", true, true, true},
                                           WaitRow{"HiddenWithWait", true, false, false},
                                           WaitRow{"ShownWithoutWait", false, true, false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ConsoleWindowTest, WhileShutDownWaitsTheConsoleSaysSoOnALineOfItsOwn) {
    window_->show();
    run_pass("seq 1 200; printf 'last words'", "last words");
    TerminalView& view = window_->view();
    QTest::keyClick(&view, Qt::Key_PageUp, Qt::ShiftModifier);  // the user reads back
    ASSERT_GT(view.scroll_offset(), 0);

    const TerminalModel& terminal = window_->terminal();
    TerminalPosition cursor;
    int offset = -1;
    QString notice;
    QString above;
    bool bold = false;
    QTimer::singleShot(0, window_.get(), [&] {
        cursor = terminal.cursor();
        offset = view.scroll_offset();
        notice = terminal.line_text(cursor.line - 1);
        above = terminal.line_text(cursor.line - 2);
        bold = (terminal.line(cursor.line - 1)[0].attributes & TerminalCell::bold) != 0;
        window_->close();
    });
    window_->shut_down();
    EXPECT_EQ(notice, ConsoleWindow::wait_notice);
    EXPECT_EQ(above, "last words");
    EXPECT_EQ(cursor.col, 0);
    EXPECT_TRUE(bold);
    EXPECT_EQ(offset, 0) << "the notice is in view";
}

TEST_F(ConsoleWindowTest, OutputAfterShutDownDoesNotShowTheWindowAgain) {
    window_->shut_down();
    run_pass("echo late", "late");
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(ConsoleWindowTest, TheScrollbackScrollsWithKeysAndWheel) {
    window_->show();
    run_pass("seq 1 500; echo end", "end");
    TerminalView& view = window_->view();
    const int rows = window_->terminal().rows();
    const int bottom = view.first_visible_line();

    QTest::keyClick(&view, Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(view.first_visible_line(), bottom - (rows - 1));
    QTest::keyClick(&view, Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(view.first_visible_line(), bottom - 2 * (rows - 1));
    QTest::keyClick(&view, Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_EQ(view.first_visible_line(), bottom - (rows - 1));

    const QPoint centre = view.rect().center();
    QWheelEvent wheel_down(centre, view.mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel_down);
    EXPECT_EQ(view.first_visible_line(), bottom - (rows - 1) + 3);

    const auto* scroll_bar = window_->findChild<QScrollBar*>("scrollbackScrollBar");
    ASSERT_NE(scroll_bar, nullptr);
    EXPECT_EQ(scroll_bar->value(), view.first_visible_line());

    // Output while scrolled back leaves the shown text where it is.
    const QString shown = window_->terminal().line_text(view.first_visible_line());
    run_pass("seq 1 50; echo more", "more");
    EXPECT_EQ(window_->terminal().line_text(view.first_visible_line()), shown);
}

TEST_F(ConsoleWindowTest, DraggedTextIsCopiedWithControlShiftC) {
    window_->show();
    run_pass("echo hello world", "hello world");
    TerminalView& view = window_->view();
    const QSize cell = view.cell_size();
    const int y = cell.height() / 2;
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(6 * cell.width(), y));
    QTest::mouseMove(&view, QPoint(8 * cell.width(), y));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(11 * cell.width(), y));
    EXPECT_EQ(view.selected_text(), "world");
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "world");
}

}  // namespace
}  // namespace kovrel::ui
