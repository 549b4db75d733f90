// The busy page's bars and figures follow the encoder's status lines, whatever percent they hold.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QtTest>

#include "ui/job_progress.h"

namespace kovrel::ui::testing {

namespace {

// A status line of the encoder, as mencoder 1.5 prints it.
std::string status_line(int percent) {
    return "Pos:   2.0s     50f (" + std::to_string(percent) + "%) 25.00fps Trem:   0min   1mb  A-V:0.000 [500:128]\r";
}

}  // namespace

class JobProgressTest : public QObject {
    Q_OBJECT

  private slots:
    void percent_outside_its_range_fills_or_empties_the_bar_data() {
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("shown");
        QTest::newRow("within") << 40 << 40;
        QTest::newRow("past the end") << 130 << 100;
        QTest::newRow("below the start") << -5 << 0;
    }

    // A bar given a value outside its range would keep the one before: here 50%.
    void percent_outside_its_range_fills_or_empties_the_bar() {
        QFETCH(int, percent);
        QFETCH(int, shown);
        JobProgress progress;
        progress.start_job();
        progress.start_pass(1, 1, "out.avi");
        progress.feed(status_line(50));
        QTRY_COMPARE(progress.findChild<QProgressBar*>(QStringLiteral("passBar"))->value(), JobProgress::bar_steps / 2);
        progress.feed(status_line(percent));
        const int expected = shown * JobProgress::bar_steps / 100;
        QTRY_COMPARE(progress.findChild<QProgressBar*>(QStringLiteral("passBar"))->value(), expected);
        QCOMPARE(progress.findChild<QProgressBar*>(QStringLiteral("jobBar"))->value(), expected);
        QVERIFY2(progress.figures_text().startsWith(QStringLiteral("pass 1 of 1 · %1% · ").arg(shown)),
                 qPrintable(progress.figures_text()));
    }
};

}  // namespace kovrel::ui::testing

QTEST_MAIN(kovrel::ui::testing::JobProgressTest)
#include "job_progress_test.moc"
