// Where the console opens: beside the main window where the screen has room, never over the busy page's bars and
// stop button nor what is above them (in the table: "bars"); the rule as a table, then the real windows offscreen
// on a screen of 1600x900.
#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "tests/ui/window_fixture.h"
#include "ui/console/console_window.h"

namespace kovrel::ui::testing {
namespace {

const QRect screen_1280x800(0, 0, 1280, 800);
const QSize console_size(660, 500);
const QSize smallest_console(660, 180);

}  // namespace

class ConsolePlaceTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TemporaryHome> home_;

  private slots:
    void initTestCase() { home_ = std::make_unique<TemporaryHome>(); }

    void console_goes_beside_the_main_window_data() {
        QTest::addColumn<QRect>("main");
        QTest::addColumn<QRect>("bars");
        QTest::addColumn<QSize>("console");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("room on the right: there, level with the top")
            << QRect(0, 0, 600, 700) << QRect(0, 0, 600, 410) << console_size << screen_1280x800
            << QRect(600, 0, 660, 500);
        QTest::newRow("the main window on the right: on its left")
            << QRect(700, 50, 580, 700) << QRect(700, 50, 580, 410) << console_size << screen_1280x800
            << QRect(40, 50, 660, 500);
        QTest::newRow("a wide main window: below it, as high as the room")
            << QRect(100, 0, 1000, 560) << QRect(100, 0, 1000, 340) << console_size << screen_1280x800
            << QRect(100, 560, 660, 240);
        QTest::newRow("a strip narrower than the console: narrowed to it")
            << QRect(0, 0, 560, 700) << QRect(0, 0, 560, 410) << QSize(800, 500) << screen_1280x800
            << QRect(560, 0, 720, 500);
        QTest::newRow("low on the screen: pulled up, still beside")
            << QRect(0, 500, 600, 300) << QRect(0, 500, 600, 210) << console_size << screen_1280x800
            << QRect(600, 300, 660, 500);
        QTest::newRow("no room beside the window: under its bars, as high as the room")
            << QRect(0, 0, 784, 752) << QRect(0, 0, 784, 430) << console_size << screen_1280x800
            << QRect(0, 430, 660, 370);
        QTest::newRow("a window as large as the screen: under its bars")
            << screen_1280x800 << QRect(0, 0, 1280, 460) << console_size << screen_1280x800 << QRect(0, 460, 660, 340);
        QTest::newRow("a second screen, below a panel")
            << QRect(1300, 40, 800, 600) << QRect(1300, 40, 800, 360) << console_size << QRect(1280, 24, 1920, 1056)
            << QRect(2100, 40, 660, 500);
    }

    void console_goes_beside_the_main_window() {
        QFETCH(QRect, main);
        QFETCH(QRect, bars);
        QFETCH(QSize, console);
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        const QRect place = console_place(main, bars, console, smallest_console, available);
        QCOMPARE(place, expected);
        QVERIFY(available.contains(place));
        QVERIFY(!place.intersects(bars));
    }

    // A screen too small for the console under the bars: it still lies on the screen, at its smallest, covering
    // the least of them (120 rows free below them, and a console 180 high).
    void console_on_a_tiny_screen_stays_on_it() {
        const QRect tiny(0, 0, 640, 360);
        const QRect bars(0, 0, 640, 240);
        const QRect place = console_place(tiny, bars, console_size, smallest_console, tiny);
        QVERIFY(tiny.contains(place));
        QCOMPARE(place.size(), QSize(640, 180));
        QCOMPARE(place.intersected(bars).height(), 60);
    }

    // The real console, shown as output would show it, goes where the rule says, beside the real window; a place
    // the user gives it clear of the window is kept when it opens again, one over the window is not.
    void console_opens_where_the_rule_says() {
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        ConsoleWindow& console = *under_test.context().console;
        QCOMPARE(window.screen()->availableGeometry(), QRect(0, 0, 1600, 900));
        window.setGeometry(20, 30, 700, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const std::optional<ConsoleNeighbour> neighbour = window.console_neighbour();
        QVERIFY(neighbour.has_value());
        QVERIFY(neighbour->frame.contains(neighbour->keep_clear) && !neighbour->keep_clear.isEmpty());

        console.show();
        QVERIFY(QTest::qWaitForWindowExposed(&console));
        const QMargins frame = neighbour->frame_margins;
        const QRect expected =
            console_place(neighbour->frame, neighbour->keep_clear, console.opening_size().grownBy(frame),
                          console.smallest_size().grownBy(frame), neighbour->available);
        QCOMPARE(console.frameGeometry(), expected);
        QVERIFY(!console.frameGeometry().intersects(window.frameGeometry()));

        console.hide();
        console.move(window.frameGeometry().right() + 40, 200);
        const QRect chosen = console.frameGeometry();
        console.show();
        QCOMPARE(console.frameGeometry(), chosen);

        console.hide();
        console.move(window.frameGeometry().center());
        console.show();
        QCOMPARE(console.frameGeometry(), expected);
    }
};

}  // namespace kovrel::ui::testing

// Offscreen on a screen of 1600x900, as a configuration file describes it to the platform.
int main(int argc, char** argv) {
    QTemporaryDir folder;
    if (!kovrel::ui::testing::use_offscreen_screen(folder, "wide", 1600, 900)) {
        return 1;
    }
    QApplication application(argc, argv);
    kovrel::ui::testing::ConsolePlaceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "console_place_test.moc"
