// The queue's jobs that are not running, offscreen with stand-in encoders: one that ended (done, failed or stopped)
// can be removed, run again or edited, a waiting one removed or edited, the running one none of these; the queue's
// tab counts the waiting jobs.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "core/field_access.h"
#include "prefs/settings_file.h"
#include "tests/support/stand_in.h"
#include "tests/support/tiny_video.h"
#include "tests/ui/queue_helpers.h"
#include "tests/ui/window_fixture.h"
#include "ui/application.h"
#include "ui/job_queue.h"

namespace kovrel::ui::testing {
namespace {

QPushButton* button(MainWindow& window, const char* name) {
    return window.findChild<QPushButton*>(QLatin1String(name));
}

QString queue_tab(MainWindow& window) {
    QTabWidget* pages = window.refs().main_register;
    return pages->tabText(pages->indexOf(window.findChild<QWidget*>(QStringLiteral("queueScrollArea"))));
}

void add_job(MainWindow& window, const QString& encoder, const std::string& destination) {
    window.set_text(core::field("mencoder_exe"), encoder.toStdString());
    window.set_text(core::field("srcfile"), "in.avi");
    window.set_text(core::field("destfile"), destination);
    window.set_number(core::field("autopass"), core::passes::disabled);
    window.refs().main_register->setCurrentIndex(0);
    QTest::mouseClick(button(window, "addToQueueButton"), Qt::LeftButton);
}

void select_row(MainWindow& window, int row) {
    window.refs().main_register->setCurrentWidget(window.findChild<QWidget*>(QStringLiteral("queueScrollArea")));
    queue_list(window)->setCurrentRow(row);
}

// Which of remove, run again and edit the selected row offers.
QString offered(MainWindow& window, int row) {
    select_row(window, row);
    QStringList names;
    for (const char* name : {"removeJobButton", "runAgainButton", "editJobButton"}) {
        if (button(window, name)->isEnabled()) {
            names << QLatin1String(name);
        }
    }
    return names.join(QLatin1Char(' '));
}

}  // namespace

class QueueEndedJobsTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TemporaryHome> home_;
    QString good_;
    QString bad_;

  private slots:
    void initTestCase() {
        home_ = std::make_unique<TemporaryHome>();
        qputenv("XDG_DATA_HOME", home_->file(QStringLiteral("data")).toUtf8());
        good_ = write_stand_in(home_->file(QStringLiteral("encoder-ok")), "");
        bad_ = write_stand_in(home_->file(QStringLiteral("encoder-bad")), "echo 'cannot read' >&2\nexit 3",
                              test_support::StandInOutput::none);
        QFile source(QStringLiteral("in.avi"));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write(test_support::tiny_video.data(), static_cast<qint64>(test_support::tiny_video.size()));
    }

    void init() {
        QDir(home_->file(QStringLiteral("data"))).removeRecursively();
        for (const QString& name : QDir(home_->path()).entryList({QStringLiteral("*-out.avi")}, QDir::Files)) {
            QFile::remove(home_->file(name));
        }
    }

    // "add to queue" shows on the queue's tab, from whatever page it was pressed on.
    void the_tab_counts_the_waiting_jobs() {
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        QCOMPARE(queue_tab(window), QStringLiteral("queue"));
        add_job(window, good_, "a-out.avi");
        QCOMPARE(queue_tab(window), QStringLiteral("queue (1)"));
        add_job(window, good_, "b-out.avi");
        add_job(window, good_, "c-out.avi");
        QCOMPARE(queue_tab(window), QStringLiteral("queue (3)"));
        QCOMPARE(window.refs().main_register->currentIndex(), 0);
        select_row(window, 1);
        QTest::mouseClick(button(window, "removeJobButton"), Qt::LeftButton);
        QCOMPARE(queue_tab(window), QStringLiteral("queue (2)"));
        MainLoop loop(under_test.context());
        QSignalSpy ends(&window, &MainWindow::queue_ended);
        QTest::mouseClick(button(window, "runQueueButton"), Qt::LeftButton);
        QVERIFY(ends.wait(60000));
        QCOMPARE(queue_tab(window), QStringLiteral("queue"));
        // A new window counts the kept queue once it has read it.
        add_job(window, good_, "d-out.avi");
        under_test.shut_down();
        WindowUnderTest next;
        QTRY_COMPARE_WITH_TIMEOUT(queue_tab(next.window()), QStringLiteral("queue (1)"), 30000);
    }

    // After a run with a failure: every ended job can be removed, run again and edited; run again waits last.
    void ended_jobs_are_removed_run_again_and_edited() {
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        add_job(window, good_, "a-out.avi");
        add_job(window, bad_, "b-out.avi");
        add_job(window, good_, "c-out.avi");
        add_job(window, good_, "mine-out.avi");  // the user's own settings stay in the pages
        select_row(window, 3);
        QTest::mouseClick(button(window, "removeJobButton"), Qt::LeftButton);
        MainLoop loop(under_test.context());
        QSignalSpy ends(&window, &MainWindow::queue_ended);
        QTest::mouseClick(button(window, "runQueueButton"), Qt::LeftButton);
        QVERIFY(ends.wait(60000));
        QCOMPARE(rows(window), QStringList({"in.avi -> a-out.avi \u00b7 done",
                                            "in.avi -> b-out.avi \u00b7 failed: the encoder exited with status 3",
                                            "in.avi -> c-out.avi \u00b7 done"}));
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(offered(window, row), QStringLiteral("removeJobButton runAgainButton editJobButton"));
        }

        // edit: the failed job's own settings in the pages, on the first page
        select_row(window, 1);
        QTest::mouseClick(button(window, "editJobButton"), Qt::LeftButton);
        QCOMPARE(window.refs().main_register->currentIndex(), 0);
        QCOMPARE(window.text(core::field("destfile")), std::string("b-out.avi"));
        QCOMPARE(window.text(core::field("mencoder_exe")), bad_.toStdString());
        QCOMPARE(rows(window).size(), 3);  // the job itself stays as it was

        // run again: it waits, last, kept for the next start
        select_row(window, 1);
        QTest::mouseClick(button(window, "runAgainButton"), Qt::LeftButton);
        QCOMPARE(rows(window), QStringList({"in.avi -> a-out.avi \u00b7 done", "in.avi -> c-out.avi \u00b7 done",
                                            "in.avi -> b-out.avi \u00b7 waiting"}));
        QCOMPARE(kept_destinations(), QStringList({"b-out.avi"}));
        QCOMPARE(queue_tab(window), QStringLiteral("queue (1)"));
        QCOMPARE(offered(window, 2), QStringLiteral("removeJobButton editJobButton"));

        // remove: a done job goes from the list; the waiting one's file stays
        select_row(window, 0);
        QTest::mouseClick(button(window, "removeJobButton"), Qt::LeftButton);
        QCOMPARE(rows(window), QStringList({"in.avi -> c-out.avi \u00b7 done", "in.avi -> b-out.avi \u00b7 waiting"}));
        QCOMPARE(kept_destinations(), QStringList({"b-out.avi"}));
        QVERIFY(QFile::exists(QStringLiteral("a-out.avi")));  // the file it made is the user's now
    }

    // While a job runs, it offers none of them; removing an ended job before it leaves it the one that runs.
    void the_running_job_is_left_alone() {
        const QString gate = home_->file(QStringLiteral("gate.fifo"));
        QFile::remove(gate);
        QCOMPARE(::mkfifo(gate.toLocal8Bit().constData(), 0600), 0);
        const QString slow = write_stand_in(home_->file(QStringLiteral("encoder-slow")),
                                            "until read go < '" + gate.toStdString() + "'; do :; done");
        const auto open_gate = [&gate] {
            QFile go(gate);
            QVERIFY(go.open(QIODevice::WriteOnly));
            go.write("go\n");
        };
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        MainLoop loop(under_test.context());
        QSignalSpy ends(&window, &MainWindow::queue_ended);
        add_job(window, good_, "a-out.avi");
        QTest::mouseClick(button(window, "runQueueButton"), Qt::LeftButton);
        QVERIFY(ends.wait(60000));
        add_job(window, slow, "b-out.avi");
        add_job(window, slow, "c-out.avi");
        // A job run again before the run waits last, and runs in it.
        select_row(window, 0);
        QTest::mouseClick(button(window, "runAgainButton"), Qt::LeftButton);
        QCOMPARE(rows(window), QStringList({"in.avi -> b-out.avi \u00b7 waiting", "in.avi -> c-out.avi \u00b7 waiting",
                                            "in.avi -> a-out.avi \u00b7 waiting"}));
        select_row(window, 0);
        set_next_replace_answer(ReplaceAnswer::replace);  // its file from the first run: asked about, and replaced
        QTest::mouseClick(button(window, "runQueueButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(rows(window).value(0), QStringLiteral("in.avi -> b-out.avi \u00b7 pass 1 of 1"),
                                  30000);
        QCOMPARE(offered(window, 0), QString());
        QCOMPARE(offered(window, 1), QStringLiteral("removeJobButton editJobButton"));
        open_gate();
        QTRY_COMPARE_WITH_TIMEOUT(rows(window).value(1), QStringLiteral("in.avi -> c-out.avi \u00b7 pass 1 of 1"),
                                  30000);
        // The done job ahead of the running one goes; the running one is still the one that ends now.
        QCOMPARE(offered(window, 0), QStringLiteral("removeJobButton runAgainButton editJobButton"));
        select_row(window, 0);
        QTest::mouseClick(button(window, "removeJobButton"), Qt::LeftButton);
        QCOMPARE(rows(window),
                 QStringList({"in.avi -> c-out.avi \u00b7 pass 1 of 1", "in.avi -> a-out.avi \u00b7 waiting"}));
        open_gate();
        QVERIFY(ends.wait(60000));
        QCOMPARE(ends.at(1).at(0).toString(), QStringLiteral("queue ended: 2 done, 0 failed"));
        QCOMPARE(rows(window), QStringList({"in.avi -> c-out.avi \u00b7 done", "in.avi -> a-out.avi \u00b7 done"}));
        QVERIFY(QFile::exists(QStringLiteral("b-out.avi")));
        QVERIFY(QFile::exists(QStringLiteral("c-out.avi")));
        QVERIFY(kept_destinations().isEmpty());
    }
};

}  // namespace kovrel::ui::testing

QTEST_MAIN(kovrel::ui::testing::QueueEndedJobsTest)
#include "queue_ended_jobs_test.moc"
