// The busy page's bars and figures follow the encoder's status lines, whatever percent they hold.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QtTest>

#include "ui/job_progress.h"

namespace kovrel::ui::testing {

namespace {

// The progress of pass 1 of 1 at `percent`, as the run reports it.
runner::RunProgress progress_at(int percent, uint64_t serial) {
    runner::RunProgress progress;
    progress.pass = 1;
    progress.count = 1;
    progress.status = core::EncoderStatus{};
    progress.status->percent = percent;
    progress.serial = serial;
    return progress;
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
        runner::RunProgress now = progress_at(50, 1);
        progress.set_source([&now] { return now; });
        progress.start_job();
        progress.start_pass(1, 1);
        QTRY_COMPARE(progress.findChild<QProgressBar*>(QStringLiteral("passBar"))->value(), JobProgress::bar_steps / 2);
        now = progress_at(percent, 2);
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
