// The window's queue, driven through its buttons and its main loop with stand-in encoders: adding, reordering and
// removing jobs, running them one after another with one failing among them, and a waiting queue that a new
// window finds again.
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>
#include <tuple>

#include "core/field_access.h"
#include "prefs/settings_file.h"
#include "tests/support/stand_in.h"
#include "tests/support/tiny_video.h"
#include "tests/ui/queue_helpers.h"
#include "tests/ui/window_fixture.h"
#include "ui/application.h"
#include "ui/job_queue.h"
#include "ui/outcome_bar.h"

namespace kovrel::ui::testing {
namespace {

void set_job(MainWindow& window, const QString& encoder, const std::string& destination) {
    QFile source(QStringLiteral("in.avi"));
    source.open(QIODevice::WriteOnly | QIODevice::Truncate);
    source.write(test_support::tiny_video.data(), static_cast<qint64>(test_support::tiny_video.size()));
    window.set_text(core::field("mencoder_exe"), encoder.toStdString());
    window.set_text(core::field("srcfile"), "in.avi");
    window.set_text(core::field("destfile"), destination);
    window.set_number(core::field("autopass"), core::passes::disabled);
}

void press(MainWindow& window, const char* name) {
    auto* button = window.findChild<QPushButton*>(QLatin1String(name));
    QVERIFY(button != nullptr);
    QVERIFY(button->isEnabled());
    QVERIFY(!button->accessibleName().isEmpty());
    QVERIFY(button->focusPolicy() & Qt::TabFocus);
    button->click();
}

void add_job(MainWindow& window, const QString& encoder, const std::string& destination) {
    set_job(window, encoder, destination);
    window.refs().main_register->setCurrentIndex(0);
    press(window, "addToQueueButton");
}

core::EncodeSettings job_to(const std::string& destination) {
    core::EncodeSettings settings;
    settings.srcfile = "in.avi";
    settings.destfile = destination;
    return settings;
}

QStringList destinations_of(const std::vector<QueuedJob>& jobs) {
    QStringList destinations;
    for (const QueuedJob& job : jobs) {
        destinations << QString::fromStdString(job.settings.destfile);
    }
    return destinations;
}

// Each name in a folder with its file's inode and modification time: equal states, nothing rewritten.
std::map<std::string, std::tuple<ino_t, int64_t, int64_t>> file_states(const std::string& folder) {
    std::map<std::string, std::tuple<ino_t, int64_t, int64_t>> states;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        struct stat status {};
        ::lstat(entry.path().c_str(), &status);
        states[entry.path().filename().string()] = {status.st_ino, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
    }
    return states;
}

void select_row(MainWindow& window, int row) {
    window.refs().main_register->setCurrentWidget(window.findChild<QWidget*>(QStringLiteral("queueScrollArea")));
    queue_list(window)->setCurrentRow(row);
}

}  // namespace

class QueueTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TemporaryHome> home_;
    QString good_;

    // A stand-in that says it is 40% through its pass, then waits on a fifo no one writes to until it is stopped.
    QString write_slow_stand_in() {
        const QString gate = home_->file(QStringLiteral("gate.fifo"));
        QFile::remove(gate);
        if (::mkfifo(gate.toLocal8Bit().constData(), 0600) != 0) {
            qFatal("no fifo");
        }
        return write_stand_in(
            home_->file(QStringLiteral("encoder-slow")),
            "printf 'Pos:   4.0s    120f (40%%) 25.00fps Trem:   0min   1mb  A-V:0.000 [500:128]\\r'\n"
            "until read go < '" +
                gate.toStdString() + "'; do :; done");
    }

  private slots:
    void initTestCase() {
        home_ = std::make_unique<TemporaryHome>();
        qputenv("XDG_DATA_HOME", home_->file(QStringLiteral("data")).toUtf8());
        good_ = write_stand_in(home_->file(QStringLiteral("encoder-ok")), "");
    }
    void init() {
        QDir(home_->file(QStringLiteral("data"))).removeRecursively();
        for (const QString& name : QDir(home_->path()).entryList({QStringLiteral("*-out.avi")}, QDir::Files)) {
            QFile::remove(home_->file(name));
        }
    }

    void jobs_are_added_reordered_and_removed_and_kept_in_order() {
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        add_job(window, good_, "a-out.avi");
        add_job(window, good_, "b-out.avi");
        // The Job menu's action does what the button does.
        set_job(window, good_, "c-out.avi");
        window.findChild<QAction*>(QStringLiteral("addToQueueAction"))->trigger();
        QCOMPARE(rows(window), QStringList({"in.avi -> a-out.avi \u00b7 waiting", "in.avi -> b-out.avi \u00b7 waiting",
                                            "in.avi -> c-out.avi \u00b7 waiting"}));
        QCOMPARE(kept_destinations(), QStringList({"a-out.avi", "b-out.avi", "c-out.avi"}));

        select_row(window, 2);
        press(window, "moveUpButton");
        QCOMPARE(queue_list(window)->currentRow(), 1);  // the selection follows the job
        QCOMPARE(kept_destinations(), QStringList({"a-out.avi", "c-out.avi", "b-out.avi"}));
        select_row(window, 0);
        QVERIFY(!window.findChild<QPushButton*>(QStringLiteral("moveUpButton"))->isEnabled());
        press(window, "moveDownButton");
        QCOMPARE(kept_destinations(), QStringList({"c-out.avi", "a-out.avi", "b-out.avi"}));
        select_row(window, 2);
        QVERIFY(!window.findChild<QPushButton*>(QStringLiteral("moveDownButton"))->isEnabled());
        press(window, "removeJobButton");
        QCOMPARE(kept_destinations(), QStringList({"c-out.avi", "a-out.avi"}));
        QCOMPARE(rows(window),
                 QStringList({"in.avi -> c-out.avi \u00b7 waiting", "in.avi -> a-out.avi \u00b7 waiting"}));
        // Only the queue's own files were there and only they went.
        QCOMPARE(QDir(QString::fromStdString(queue_folder())).entryList(QDir::Files),
                 QStringList({"0001.prefs", "0002.prefs"}));
    }

    void three_jobs_run_one_after_another_and_a_failure_stops_only_its_own() {
        const QString bad =
            write_stand_in(home_->file(QStringLiteral("encoder-bad")), "echo 'cannot read the source' >&2\nexit 3",
                           test_support::StandInOutput::none);
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        add_job(window, good_, "a-out.avi");
        add_job(window, bad, "b-out.avi");
        add_job(window, good_, "c-out.avi");
        set_job(window, good_, "mine-out.avi");  // the user's own settings, to come back at the end
        MainLoop loop(under_test.context());
        QSignalSpy outcomes(&window, &MainWindow::outcome_reported);
        QSignalSpy ends(&window, &MainWindow::queue_ended);
        QStringList notifications;
        set_notification_taker([&notifications](const QString& summary, const QString& body) {
            notifications << summary + QStringLiteral(": ") + body;
        });

        select_row(window, 0);
        press(window, "runQueueButton");
        QVERIFY(ends.wait(60000));
        QCOMPARE(ends.count(), 1);
        QCOMPARE(outcomes.count(), 3);
        QCOMPARE(outcomes.at(0).at(0).toString(), QStringLiteral("done: a-out.avi (12 bytes)"));
        QVERIFY(outcomes.at(1).at(0).toString().startsWith(QLatin1String("pass 1 of 1 failed")));
        QCOMPARE(outcomes.at(2).at(0).toString(), QStringLiteral("done: c-out.avi (12 bytes)"));
        QVERIFY(QFile::exists(QStringLiteral("a-out.avi")));
        QVERIFY(!QFile::exists(QStringLiteral("b-out.avi")));
        QVERIFY(QFile::exists(QStringLiteral("c-out.avi")));

        const QStringList shown = rows(window);
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown.at(0), QStringLiteral("in.avi -> a-out.avi \u00b7 done"));
        // The reason is the encoder's end as the job saw it.
        QCOMPARE(shown.at(1), QStringLiteral("in.avi -> b-out.avi \u00b7 failed: the encoder exited with status 3"));
        QCOMPARE(shown.at(2), QStringLiteral("in.avi -> c-out.avi \u00b7 done"));
        // One outcome for the whole queue, naming the job that failed.
        QCOMPARE(window.refs().outcome_bar->text(), QStringLiteral("queue ended: 2 done, 1 failed"));
        QCOMPARE(ends.at(0).at(0).toString(), QStringLiteral("queue ended: 2 done, 1 failed"));
        QCOMPARE(notifications, QStringList({"Kovrel: queue ended: queue ended: 2 done, 1 failed"}));
        // The pages hold the user's own settings again, and nothing waits any more.
        QCOMPARE(window.text(core::field("destfile")), std::string("mine-out.avi"));
        QCOMPARE(window.text(core::field("mencoder_exe")), good_.toStdString());
        QVERIFY(kept_destinations().isEmpty());
        QVERIFY(!window.queue_running());
    }

    // The running job's row follows its pass and percent; stopping it ends the queue, and what waited still waits.
    void a_stopped_job_ends_the_queue_and_leaves_the_rest_waiting() {
        const QString slow = write_slow_stand_in();
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        add_job(window, slow, "a-out.avi");
        add_job(window, good_, "b-out.avi");
        MainLoop loop(under_test.context());
        QSignalSpy ends(&window, &MainWindow::queue_ended);

        press(window, "runQueueButton");
        QTRY_COMPARE_WITH_TIMEOUT(rows(window).value(0), QStringLiteral("in.avi -> a-out.avi \u00b7 pass 1 of 1, 40%"),
                                  30000);
        QVERIFY(window.queue_running());
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("stopButton")), Qt::LeftButton);
        QVERIFY(ends.wait(30000));
        QCOMPARE(ends.at(0).at(0).toString(), QStringLiteral("queue ended: 0 done, 0 failed, 1 stopped, 1 waiting"));
        QCOMPARE(rows(window),
                 QStringList({"in.avi -> a-out.avi \u00b7 stopped", "in.avi -> b-out.avi \u00b7 waiting"}));
        QCOMPARE(kept_destinations(), QStringList({"b-out.avi"}));
        QVERIFY(!QFile::exists(QStringLiteral("b-out.avi")));
    }

    // A destination already there is asked about as for "encode": kept, its job does not run and the next one does.
    void a_destination_kept_skips_its_job() {
        QFile mine(QStringLiteral("a-out.avi"));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("the user's own\n");
        mine.close();
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        add_job(window, good_, "a-out.avi");
        add_job(window, good_, "b-out.avi");
        MainLoop loop(under_test.context());
        QSignalSpy ends(&window, &MainWindow::queue_ended);
        set_next_replace_answer(ReplaceAnswer::keep);

        press(window, "runQueueButton");
        QVERIFY(ends.wait(30000));
        QCOMPARE(ends.at(0).at(0).toString(), QStringLiteral("queue ended: 1 done, 0 failed, 1 stopped"));
        QCOMPARE(read_file(QStringLiteral("a-out.avi")), std::string("the user's own\n"));
        QVERIFY(QFile::exists(QStringLiteral("b-out.avi")));
    }

    // A started job has no pass count until its first pass runs: while its checks run, or while the question
    // before its destination is replaced waits, it is starting, not "pass 1 of 0".
    void a_started_job_is_starting_until_its_first_pass() {
        JobQueue queue(home_->file(QStringLiteral("states")).toStdString());
        QVERIFY(queue.add(core::EncodeSettings{}));
        queue.start(0);
        QCOMPARE(state_text(queue.jobs().at(0)), std::string("starting"));
        queue.reach_pass(0, 1, 2);
        QCOMPARE(state_text(queue.jobs().at(0)), std::string("pass 1 of 2"));
        queue.reach_percent(0, 40);
        QCOMPARE(state_text(queue.jobs().at(0)), std::string("pass 1 of 2, 40%"));
    }

    void a_new_window_finds_the_waiting_queue() {
        {
            WindowUnderTest first;
            add_job(first.window(), good_, "a-out.avi");
            add_job(first.window(), good_, "b-out.avi");
            select_row(first.window(), 1);
            press(first.window(), "moveUpButton");
        }
        // Quitting while a queued job runs stops it, and it waits again, first in the queue.
        {
            WindowUnderTest running;
            add_job(running.window(), write_slow_stand_in(), "c-out.avi");
            select_row(running.window(), 2);
            press(running.window(), "moveUpButton");
            press(running.window(), "moveUpButton");
            set_job(running.window(), good_, "mine-out.avi");
            MainLoop loop(running.context());
            press(running.window(), "runQueueButton");
            QTRY_VERIFY_WITH_TIMEOUT(rows(running.window()).value(0).endsWith(QLatin1String("40%")), 30000);
            running.shut_down();
        }
        QVERIFY(!QFile::exists(QStringLiteral("c-out.avi")));
        WindowUnderTest second;
        // Read off the GUI thread after start-up.
        QTRY_COMPARE_WITH_TIMEOUT(second.window().queue().jobs().size(), size_t{3}, 30000);
        QCOMPARE(rows(second.window()),
                 QStringList({"in.avi -> c-out.avi \u00b7 waiting", "in.avi -> b-out.avi \u00b7 waiting",
                              "in.avi -> a-out.avi \u00b7 waiting"}));
        QCOMPARE(second.window().queue().jobs().at(1).settings.mencoder_exe, good_.toStdString());
        QVERIFY(second.window().findChild<QPushButton*>(QStringLiteral("runQueueButton"))->isEnabled());
    }

    // A name of the queue's that is a link to another file, or no file the queue can use: what it points at is
    // never read, written nor removed, the link stays, the jobs go to other names, and the file is named once.
    void a_file_the_queue_did_not_write_is_left_alone_and_named_once() {
        const std::string folder = queue_folder();
        std::filesystem::create_directories(folder);
        const QString notes = home_->file(QStringLiteral("notes.txt"));
        write_settings_file(notes, job_to("notes-out.avi"));  // a whole settings file, yet not the queue's
        const std::string notes_text = read_file(notes);
        std::filesystem::create_symlink(notes.toStdString(), folder + "/0001.prefs");
        ::mkfifo((folder + "/0003.prefs").c_str(), 0600);
        auto home_before = file_states(home_->path().toStdString());
        home_before.erase("in.avi");
        {
            WindowUnderTest under_test;
            MainWindow& window = under_test.window();
            add_job(window, good_, "a-out.avi");
            add_job(window, good_, "b-out.avi");
            QCOMPARE(rows(window),
                     QStringList({"in.avi -> a-out.avi \u00b7 waiting", "in.avi -> b-out.avi \u00b7 waiting"}));
            select_row(window, 0);
            press(window, "removeJobButton");
            const std::string said = under_test.out().text();
            for (const char* name : {"0001.prefs", "0003.prefs"}) {
                const std::string line = "the queue leaves \"" + folder + "/" + name +
                                         "\" as it is, a file it did not write: move it out of the queue's folder\n";
                const size_t at = said.find(line);
                QVERIFY2(at != std::string::npos, said.c_str());
                QVERIFY2(said.find(line, at + 1) == std::string::npos, said.c_str());  // once
            }
        }
        QCOMPARE(read_file(notes), notes_text);
        QVERIFY(std::filesystem::is_symlink(folder + "/0001.prefs"));
        QCOMPARE(std::filesystem::read_symlink(folder + "/0001.prefs").string(), notes.toStdString());
        QVERIFY(std::filesystem::is_fifo(folder + "/0003.prefs"));
        // Nothing else in the home was written (the source in.avi is the test's own).
        auto home_after = file_states(home_->path().toStdString());
        home_after.erase("in.avi");
        QVERIFY(home_after == home_before);
        WindowUnderTest again;
        QTRY_COMPARE_WITH_TIMEOUT(again.window().queue().jobs().size(), size_t{1}, 30000);
        QCOMPARE(rows(again.window()), QStringList({"in.avi -> b-out.avi \u00b7 waiting"}));
    }

    // Two windows on one queue folder: each reads the folder anew under its lock before it writes, so neither
    // deletes the other's jobs, and one waits while the other holds the lock.
    void two_windows_sharing_the_folder_keep_each_others_jobs() {
        const std::string folder = queue_folder();
        JobQueue first(folder);
        JobQueue second(folder);
        first.take_kept(read_kept_queue(folder));
        second.take_kept(read_kept_queue(folder));
        QVERIFY(first.add(job_to("a-out.avi")));
        QVERIFY(second.add(job_to("b-out.avi")));
        QVERIFY(first.add(job_to("c-out.avi")));
        QCOMPARE(destinations_of(read_kept_queue(folder).jobs), QStringList({"a-out.avi", "b-out.avi", "c-out.avi"}));
        QCOMPARE(destinations_of(first.jobs()), QStringList({"a-out.avi", "b-out.avi", "c-out.avi"}));
        QVERIFY(second.remove(0));
        QCOMPARE(destinations_of(read_kept_queue(folder).jobs), QStringList({"b-out.avi", "c-out.avi"}));
        QVERIFY(first.move_up(2));
        QCOMPARE(destinations_of(read_kept_queue(folder).jobs), QStringList({"c-out.avi", "b-out.avi"}));

        const int held = ::open((folder + "/.lock").c_str(), O_RDWR | O_CLOEXEC);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX), 0);
        std::atomic<bool> added = false;
        std::thread adding([&] { added = second.add(job_to("d-out.avi")); });
        QTest::qWait(300);
        QVERIFY(!added);
        QCOMPARE(read_kept_queue(folder).jobs.size(), size_t{2});
        ::close(held);
        adding.join();
        QVERIFY(added);
        QCOMPARE(destinations_of(read_kept_queue(folder).jobs), QStringList({"c-out.avi", "b-out.avi", "d-out.avi"}));
    }

    // A change the user asks for on the list as it was is made only to a job whose file is still as the list
    // knows it: another window's rewrite or removal since is followed, and nothing is named as a stranger's file.
    void another_windows_change_is_followed_before_this_ones() {
        const std::string folder = queue_folder();
        JobQueue first(folder);
        first.take_kept(read_kept_queue(folder));
        QVERIFY(first.add(job_to("one.avi")));
        QVERIFY(first.add(job_to("two.avi")));
        JobQueue second(folder);
        second.take_kept(read_kept_queue(folder));

        // The second window moved "two" up, writing both files anew; the first removes what it still shows first.
        QVERIFY(second.move_up(1));
        QVERIFY(!first.remove(0));
        QCOMPARE(destinations_of(first.jobs()), QStringList({"two.avi", "one.avi"}));
        QCOMPARE(destinations_of(read_kept_queue(folder).jobs), QStringList({"two.avi", "one.avi"}));

        // The second window removed "one"; the first moves it up.
        QVERIFY(second.remove(1));
        QVERIFY(!first.move_up(1));
        QCOMPARE(destinations_of(first.jobs()), QStringList({"two.avi"}));
        QCOMPARE(destinations_of(read_kept_queue(folder).jobs), QStringList({"two.avi"}));
        QVERIFY(first.take_notices().empty());
        QVERIFY(second.take_notices().empty());
    }

    // A number past what a name of the queue's holds is never written: the job is not kept, rather than kept
    // under a name the queue would not read back.
    void a_name_past_the_highest_number_is_never_written() {
        const std::string folder = queue_folder();
        std::filesystem::create_directories(folder);
        JobQueue planted(folder);
        QVERIFY(planted.add(job_to("planted.avi")));
        std::filesystem::rename(folder + "/0001.prefs", folder + "/999999999999999999.prefs");
        JobQueue queue(folder);
        queue.take_kept(read_kept_queue(folder));
        QCOMPARE(destinations_of(queue.jobs()), QStringList({"planted.avi"}));
        QVERIFY(!queue.add(job_to("more.avi")));
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        QCOMPARE(names, (std::vector<std::string>{".lock", "999999999999999999.prefs"}));
    }

    // 10,000 kept jobs, 0000.prefs to 9999.prefs: one more is kept as 10000.prefs and read back last, no other file
    // is written again, and the job of 0000.prefs can be removed.
    void ten_thousand_kept_jobs_sort_parse_and_are_removed() {
        const std::string folder = queue_folder();
        std::filesystem::create_directories(folder);
        const QString first_path = home_->file(QStringLiteral("first.prefs"));
        const QString other_path = home_->file(QStringLiteral("other.prefs"));
        write_settings_file(first_path, job_to("first-out.avi"));
        write_settings_file(other_path, job_to("other-out.avi"));
        const std::string first_text = read_file(first_path);
        const std::string other_text = read_file(other_path);
        QFile::remove(first_path);
        QFile::remove(other_path);
        for (int number = 0; number < 10000; ++number) {
            char name[32];
            std::snprintf(name, sizeof name, "/%04d.prefs", number);
            QFile file(QString::fromStdString(folder + name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            const std::string& text = number == 0 ? first_text : other_text;
            file.write(text.data(), static_cast<qint64>(text.size()));
        }
        JobQueue queue(folder);
        queue.take_kept(read_kept_queue(folder));
        QCOMPARE(queue.jobs().size(), size_t{10000});
        QCOMPARE(queue.jobs().front().settings.destfile, std::string("first-out.avi"));
        auto before = file_states(folder);
        QVERIFY(queue.add(job_to("new-out.avi")));
        auto after = file_states(folder);
        QVERIFY(after.contains("10000.prefs"));
        after.erase("10000.prefs");
        before.erase(".lock");
        after.erase(".lock");
        QVERIFY(before == after);  // no other file written again

        KeptQueue kept = read_kept_queue(folder);
        QCOMPARE(kept.jobs.size(), size_t{10001});
        QCOMPARE(kept.jobs.front().settings.destfile, std::string("first-out.avi"));
        QCOMPARE(kept.jobs.back().settings.destfile, std::string("new-out.avi"));
        QVERIFY(queue.remove(0));
        QVERIFY(!QFile::exists(QString::fromStdString(folder + "/0000.prefs")));
        kept = read_kept_queue(folder);
        QCOMPARE(kept.jobs.size(), size_t{10000});
        QCOMPARE(kept.jobs.front().settings.destfile, std::string("other-out.avi"));
        QCOMPARE(kept.jobs.back().settings.destfile, std::string("new-out.avi"));
    }
};

}  // namespace kovrel::ui::testing

QTEST_MAIN(kovrel::ui::testing::QueueTest)
#include "queue_test.moc"
