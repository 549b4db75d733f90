// Encoding jobs driven through the window and its main loop, with a stand-in encoder script: the busy page and
// the progress texts of a two-pass job, shut-down while a pass runs, and a job watcher killed while a pass runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <memory>

#include "core/command_line.h"
#include "core/passes.h"
#include "tests/support/stand_in.h"
#include "tests/support/tiny_video.h"
#include "tests/ui/window_fixture.h"
#include "ui/application.h"
#include "ui/console/console_window.h"
#include "ui/gadgets.h"
#include "ui/job_progress.h"
#include "ui/outcome_bar.h"

namespace kovrel::ui::testing {
namespace {

// Writes a stand-in encoder (see tests/support/stand_in.h) that runs `body` after writing its output.
QString write_stand_in(const QString& path, const QString& body,
                       test_support::StandInForms forms = test_support::StandInForms::classic) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QByteArray::fromStdString(test_support::stand_in_script(body.toStdString() + "\n", forms)));
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The job of the tests, on a source that exists in the current folder, to a destination that does not.
void set_job(MainWindow& window, const QString& encoder, int32_t autopass) {
    QFile::remove(QStringLiteral("out.avi"));
    QFile source(QStringLiteral("in.avi"));
    source.open(QIODevice::WriteOnly | QIODevice::Truncate);
    source.write(test_support::tiny_video.data(), static_cast<qint64>(test_support::tiny_video.size()));
    window.set_text(core::field("mencoder_exe"), encoder.toStdString());
    window.set_text(core::field("srcfile"), "in.avi");
    window.set_text(core::field("destfile"), "out.avi");
    window.set_number(core::field("autopass"), autopass);
}

std::string command_for(const MainWindow& window, int8_t passes_left) {
    core::CommandBuffer buffer;
    core::StringSink messages;
    core::build_command_line(window.current_settings(), passes_left, buffer, messages);
    return std::string(buffer.view());
}

void press_encode(MainWindow& window) {
    window.refs().main_register->setCurrentIndex(0);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("encodeButton")), Qt::LeftButton);
}

bool on_busy_page(const MainWindow& window) {
    return !window.refs().busy_page->isHidden() && window.refs().main_register->isHidden();
}

// Reads one line from a fifo that the stand-in encoder writes; blocks until the encoder has got that far.
std::string read_fifo_line(const QString& path) {
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    std::string line;
    char c = 0;
    while (fd >= 0 && ::read(fd, &c, 1) == 1 && c != '\n') {
        line.push_back(c);
    }
    ::close(fd);
    return line;
}

// True when no process of `group` runs any more; a zombie that its new parent has yet to reap does not run.
bool process_group_gone(pid_t group) {
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat_file(QStringLiteral("/proc/%1/stat").arg(entry));
        if (entry.toInt() <= 0 || !stat_file.open(QIODevice::ReadOnly)) {
            continue;
        }
        // after the command name in parentheses: state, parent, process group
        const QString stat = QString::fromLatin1(stat_file.readAll());
        const QStringList fields = stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        if (fields.size() > 2 && fields.at(2).toInt() == group && fields.at(0) != QLatin1String("Z")) {
            return false;
        }
    }
    return true;
}

// The job watcher of the window in this process, by the name it gives itself: a child of this process in a
// session of its own that has not ended; 0 when there is none.
pid_t job_watcher_of_this_process() {
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const pid_t pid = entry.toInt();
        QFile stat_file(QStringLiteral("/proc/%1/stat").arg(entry));
        if (pid <= 0 || !stat_file.open(QIODevice::ReadOnly)) {
            continue;
        }
        // the command name in parentheses, then: state, parent
        const QString stat = QString::fromLatin1(stat_file.readAll());
        const QString name = stat.mid(stat.indexOf(QLatin1Char('(')) + 1,
                                      stat.lastIndexOf(QLatin1Char(')')) - stat.indexOf(QLatin1Char('(')) - 1);
        const QStringList fields = stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        if (name == QLatin1String("kovrel-watch") && fields.size() > 1 && fields.at(0) != QLatin1String("Z") &&
            fields.at(1).toInt() == ::getpid() && ::getsid(pid) == pid) {
            return pid;
        }
    }
    return 0;
}

// An environment variable set for one test, and put back as it was.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const QString& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), before_(qgetenv(name)) {
        qputenv(name, value.toUtf8());
    }
    ~ScopedVariable() {
        if (had_) {
            qputenv(name_, before_);
        } else {
            qunsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
    bool had_;
    QByteArray before_;
};

QStringList names_in(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Writes one line into the fifo at `path`, blocking until the stand-in that waits on it opens it to read (a plain
// blocking open: one that gives up when no reader is there yet would lose the line).
bool let_go(const QString& path) {
    const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, "go\n", 3) == 3;
    ::close(fd);
    return written;
}

// The shell line with which a stand-in waits for one line from the fifo at `path`. It opens the fifo again when
// it meets the end: the test's writer for the line before may not have closed it yet, and a reader that comes
// meanwhile finds no line but the end once it does.
QString wait_for_go(const QString& path) {
    return QStringLiteral("until read go < '%1'; do :; done\n").arg(path);
}

// A fifo that a stand-in encoder waits on; the test lets it go on one line at a time.
class Gate {
  public:
    explicit Gate(QString path) : path_(std::move(path)) {
        QFile::remove(path_);
        ok_ = ::mkfifo(path_.toLocal8Bit().constData(), 0600) == 0;
    }
    bool ok() const { return ok_; }
    const QString& path() const { return path_; }
    // Blocks until the encoder opens it to read.
    void open_once() const { let_go(path_); }

  private:
    QString path_;
    bool ok_ = false;
};

// A status line of the encoder, as mencoder 1.5 prints it, with the percent given.
QString status_line(int percent) {
    return QStringLiteral("printf 'Pos:  %1.0s    %2f (%3%%) 25.00fps Trem:   0min   1mb  A-V:0.000 [500:128]\\r'\n")
        .arg(percent / 10)
        .arg(percent * 3)
        .arg(percent);
}

QString figures(const MainWindow& window) {
    return window.findChild<QLabel*>(QStringLiteral("figuresText"))->text();
}

QString outcome_text(const MainWindow& window) {
    return window.refs().outcome_bar->text();
}

bool button_shown(const MainWindow& window, const char* name) {
    const auto* button = window.findChild<QPushButton*>(QLatin1String(name));
    return button != nullptr && !button->isHidden();
}

}  // namespace

class JobTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TemporaryHome> home_;

  private slots:
    void initTestCase() { home_ = std::make_unique<TemporaryHome>(); }

    void two_pass_job_shows_the_busy_page_and_returns() {
        const QString log = home_->file(QStringLiteral("passes.log"));
        QFile::remove(log);
        // Each pass waits for the test to let it end.
        const QString gate = home_->file(QStringLiteral("gate.fifo"));
        QFile::remove(gate);
        QCOMPARE(::mkfifo(gate.toLocal8Bit().constData(), 0600), 0);
        const QString encoder = write_stand_in(home_->file(QStringLiteral("encoder-ok")),
                                               QStringLiteral("echo \"$*\" >> '%1'\n").arg(log) + wait_for_go(gate));
        const auto end_pass = [&gate] { QVERIFY(let_go(gate)); };
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        set_job(window, encoder, core::passes::two);
        const std::string first = command_for(window, 2);
        const std::string second = command_for(window, 1);
        MainLoop loop(under_test.context());
        QSignalSpy completions(&loop, &MainLoop::completion_taken);
        QSignalSpy outcomes(&window, &MainWindow::outcome_reported);
        under_test.out().clear();

        // The encoder's forms are learned off the GUI thread, and the pass starts through the event loop.
        press_encode(window);
        QTRY_VERIFY_WITH_TIMEOUT(on_busy_page(window), 30000);
        QCOMPARE(under_test.out().text(), first + "\nok\n");
        QCOMPARE(window.refs().busy_text->text(), QStringLiteral("encoding ... pass 1/2\n"));

        end_pass();
        QVERIFY(completions.wait(30000));
        QTRY_COMPARE_WITH_TIMEOUT(under_test.out().text(), first + "\nok\ngoing to do pass 2\n" + second + "\nok\n",
                                  30000);
        QCOMPARE(window.refs().busy_text->text(), QStringLiteral("encoding ... pass 2/2\n"));
        QVERIFY(on_busy_page(window));

        end_pass();
        QVERIFY(outcomes.wait(30000));
        QCOMPARE(completions.count(), 2);
        QCOMPARE(outcomes.at(0).at(0).toString(), QStringLiteral("done: out.avi (12 bytes)"));
        QVERIFY(under_test.out().text().ends_with("\nok\ndone: out.avi (12 bytes)\n"));
        QVERIFY(!on_busy_page(window));
        QVERIFY(window.refs().busy_page->isHidden());
        QVERIFY(!window.refs().main_register->isHidden());
        QStringList runs = QString::fromStdString(read_file(log)).split(QLatin1Char('\n'));
        runs.removeAll(QString());
        QCOMPARE(runs.size(), 2);
        QVERIFY(runs.at(0).contains(QLatin1String("vpass=1")));
        QVERIFY(runs.at(1).contains(QLatin1String("vpass=2")));
    }

    // The busy page follows the encoder's own status lines: the percent, the bars, the time left.
    void busy_page_follows_the_encoders_progress() {
        const Gate gate(home_->file(QStringLiteral("progress.fifo")));
        QVERIFY(gate.ok());
        const QString encoder =
            write_stand_in(home_->file(QStringLiteral("encoder-progress")),
                           status_line(10) + wait_for_go(gate.path()) + status_line(40) + wait_for_go(gate.path()));
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        set_job(window, encoder, core::passes::two);
        MainLoop loop(under_test.context());
        QSignalSpy outcomes(&window, &MainWindow::outcome_reported);
        const auto* job_bar = window.findChild<QProgressBar*>(QStringLiteral("jobBar"));
        const auto* pass_bar = window.findChild<QProgressBar*>(QStringLiteral("passBar"));

        press_encode(window);
        QTRY_VERIFY_WITH_TIMEOUT(on_busy_page(window), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(figures(window).contains(QLatin1String("10%")), 30000);
        QCOMPARE(pass_bar->value(), 100);
        QCOMPARE(job_bar->value(), 50);  // the first of two passes, a tenth done
        QVERIFY(figures(window).startsWith(QLatin1String("pass 1 of 2")));
        gate.open_once();
        QTRY_VERIFY_WITH_TIMEOUT(figures(window).contains(QLatin1String("40%")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(figures(window).contains(QLatin1String("left in this pass")), 30000);
        QVERIFY(figures(window).contains(QLatin1String("in the job")));
        QVERIFY(figures(window).contains(QLatin1String("25.0 fps")));
        QVERIFY(figures(window).contains(QLatin1String("written")));
        gate.open_once();

        // Pass 2 starts over: busy bars until its first status line.
        QTRY_VERIFY_WITH_TIMEOUT(figures(window).startsWith(QLatin1String("pass 2 of 2")), 30000);
        gate.open_once();
        // One line at a time: a second line written while the first reader still holds the fifo would be lost.
        QTRY_VERIFY_WITH_TIMEOUT(figures(window).contains(QLatin1String("40%")), 30000);
        gate.open_once();
        QVERIFY(outcomes.wait(30000));
        QCOMPARE(outcome_text(window), QStringLiteral("done: out.avi (12 bytes)"));
        QVERIFY(button_shown(window, "openFolderButton"));
        QVERIFY(button_shown(window, "playButton"));
        QVERIFY(!button_shown(window, "showConsoleButton"));
    }

    // A job leaves the window the size it was, but for the outcome bar above the pages.
    void window_keeps_its_size_through_a_job() {
        const QString encoder = write_stand_in(home_->file(QStringLiteral("encoder-size")), QString());
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        set_job(window, encoder, core::passes::disabled);
        const QSize before = window.size();
        MainLoop loop(under_test.context());
        QSignalSpy outcomes(&window, &MainWindow::outcome_reported);
        press_encode(window);
        QVERIFY(outcomes.wait(30000));
        const int bar = window.refs().outcome_bar->height() + window.layout()->spacing();
        QCOMPARE(window.width(), before.width());
        QVERIFY2(window.height() <= before.height() + bar,
                 qPrintable(QStringLiteral("%1 > %2 + %3").arg(window.height()).arg(before.height()).arg(bar)));
    }

    void stop_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("stop button") << "button";
        QTest::newRow("Escape") << "escape";
    }

    // Stop ends the job without quitting: no process of the encoder's group is left, and the bar says so.
    void stop() {
        QFETCH(QString, how);
        const QString started = home_->file(QStringLiteral("stop.fifo"));
        QFile::remove(started);
        QCOMPARE(::mkfifo(started.toLocal8Bit().constData(), 0600), 0);
        const QString encoder =
            write_stand_in(home_->file(QStringLiteral("encoder-stops")),
                           QStringLiteral("cut -d' ' -f5 /proc/$$/stat > '%1'\nsleep 600\n").arg(started));
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        set_job(window, encoder, core::passes::two);
        MainLoop loop(under_test.context());
        QSignalSpy outcomes(&window, &MainWindow::outcome_reported);
        press_encode(window);
        QTRY_VERIFY_WITH_TIMEOUT(on_busy_page(window), 30000);
        const pid_t group = static_cast<pid_t>(std::stol(read_fifo_line(started)));
        QVERIFY(group > 1);

        if (how == QLatin1String("button")) {
            QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("stopButton")), Qt::LeftButton);
        } else {
            QTest::keyClick(&window, Qt::Key_Escape);
        }
        QVERIFY(outcomes.wait(30000));
        QCOMPARE(outcomes.at(0).at(0).toString(), QStringLiteral("stopped at pass 1 of 2"));
        QVERIFY(process_group_gone(group));
        QVERIFY(!on_busy_page(window));
        QCOMPARE(outcome_text(window), QStringLiteral("stopped at pass 1 of 2"));
        QVERIFY(!QFile::exists(QStringLiteral("out.avi")));  // this job's own partial file
        QVERIFY(under_test.out().text().ends_with("stopped at pass 1 of 2\n"));
    }

    void killed_job_watcher_stops_the_job_data() {
        QTest::addColumn<bool>("queued");
        QTest::newRow("encode") << false;
        QTest::newRow("queue") << true;
    }

    // Nothing would clean up after a job whose watcher is gone should Kovrel end: the job is stopped as by "stop",
    // its group ended and its folder removed, and the outcome says why. Nothing but the job's own files goes.
    void killed_job_watcher_stops_the_job() {
        QFETCH(bool, queued);
        const QString runtime = home_->file(QStringLiteral("runtime"));
        const QString data = home_->file(QStringLiteral("data"));
        const QString job = home_->file(QStringLiteral("watched-job"));
        QDir(job).removeRecursively();
        QVERIFY(QDir().mkpath(runtime) && QDir().mkpath(job));
        const ScopedVariable runtime_folder("XDG_RUNTIME_DIR", runtime);  // where the job's own folder goes
        const ScopedVariable data_folder("XDG_DATA_HOME", data);          // the queue's
        const QString started = home_->file(QStringLiteral("watched.fifo"));
        QFile::remove(started);
        QCOMPARE(::mkfifo(started.toLocal8Bit().constData(), 0600), 0);
        // The current forms: the job has a folder of its own for the watcher to remove.
        const QString encoder =
            write_stand_in(home_->file(QStringLiteral("encoder-watched")),
                           QStringLiteral("cut -d' ' -f5 /proc/$$/stat > '%1'\nsleep 600\n").arg(started),
                           test_support::StandInForms::current);
        {
            QFile source(QDir(job).filePath(QStringLiteral("in.avi")));
            QVERIFY(source.open(QIODevice::WriteOnly));
            source.write(test_support::tiny_video.data(), static_cast<qint64>(test_support::tiny_video.size()));
        }
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        window.set_text(core::field("mencoder_exe"), encoder.toStdString());
        window.set_text(core::field("srcfile"), QDir(job).filePath(QStringLiteral("in.avi")).toStdString());
        window.set_text(core::field("destfile"), QDir(job).filePath(QStringLiteral("out.avi")).toStdString());
        window.set_number(core::field("autopass"), core::passes::disabled);
        MainLoop loop(under_test.context());
        QSignalSpy outcomes(&window, &MainWindow::outcome_reported);
        QSignalSpy queue_ends(&window, &MainWindow::queue_ended);
        if (queued) {
            window.findChild<QPushButton*>(QStringLiteral("addToQueueButton"))->click();
            // As with "stop", the queue ends with the stopped job, and the job after it still waits.
            window.set_text(core::field("destfile"), QDir(job).filePath(QStringLiteral("next.avi")).toStdString());
            window.findChild<QPushButton*>(QStringLiteral("addToQueueButton"))->click();
        }
        QVERIFY(QDir().mkpath(home_->file(QStringLiteral("cache"))));  // where the encoder's forms are kept
        const QStringList home_before = names_in(home_->path());

        if (queued) {
            window.findChild<QPushButton*>(QStringLiteral("runQueueButton"))->click();
        } else {
            press_encode(window);
        }
        QTRY_VERIFY_WITH_TIMEOUT(on_busy_page(window), 30000);
        const pid_t group = static_cast<pid_t>(std::stol(read_fifo_line(started)));
        QVERIFY(group > 1);
        QCOMPARE(names_in(runtime).size(), 1);  // the job's folder
        const pid_t watcher = job_watcher_of_this_process();
        QVERIFY(watcher > 0);
        QCOMPARE(::kill(watcher, SIGKILL), 0);

        QVERIFY(outcomes.wait(30000));
        const QString line = QStringLiteral("stopped at pass 1 of 1: the job watcher has ended");
        QCOMPARE(outcomes.at(0).at(0).toString(), line);
        QVERIFY(under_test.out().text().ends_with(line.toStdString() + "\n"));
        if (queued) {
            QVERIFY(queue_ends.count() == 1 || queue_ends.wait(30000));
            QCOMPARE(queue_ends.at(0).at(0).toString(),
                     QStringLiteral("queue ended: 0 done, 0 failed, 1 stopped, 1 waiting"));
            // The queue's list says why its job stopped.
            const auto* list = window.findChild<QListWidget*>(QStringLiteral("queueList"));
            QVERIFY(list != nullptr && list->count() == 2);
            QVERIFY2(list->item(0)->text().endsWith(QStringLiteral("stopped: the job watcher has ended")),
                     qPrintable(list->item(0)->text()));
        } else {
            QCOMPARE(outcome_text(window), line);
            QVERIFY(!window.refs().outcome_bar->isHidden());
        }
        QVERIFY(!on_busy_page(window));
        QVERIFY(process_group_gone(group));
        QCOMPARE(names_in(runtime), QStringList());
        QCOMPARE(names_in(job), QStringList({"in.avi"}));
        QCOMPARE(names_in(home_->path()), home_before);
        // A watcher is there again for the next job: the window goes on as after any stop.
        QTRY_VERIFY_WITH_TIMEOUT(job_watcher_of_this_process() > 0, 10000);
    }

    void outcome_of_a_job_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("detail");
        QTest::newRow("encoder fails") << "echo 'Cannot open file/device.'\necho 'Exiting... (error)'\nexit 3"
                                       << "in.avi"
                                       << "pass 1 of 1 failed: the encoder exited with status 3"
                                       << "Exiting... (error)";
        QTest::newRow("no file written") << "rm -f out.avi"
                                         << "in.avi"
                                         << "pass 1 of 1 failed: out.avi was not written"
                                         << "";
        QTest::newRow("refused") << ""
                                 << "no-such-source.avi"
                                 << "the source file \"no-such-source.avi\" does not exist: pick the file to encode"
                                 << "";
    }

    // Each way a job can end shows in the bar above the pages, and the same line goes to standard output.
    void outcome_of_a_job() {
        QFETCH(QString, body);
        QFETCH(QString, source);
        QFETCH(QString, outcome);
        QFETCH(QString, detail);
        const QString encoder = write_stand_in(home_->file(QStringLiteral("encoder-outcome")), body);
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        set_job(window, encoder, core::passes::disabled);
        window.set_text(core::field("srcfile"), source.toStdString());
        MainLoop loop(under_test.context());
        QSignalSpy outcomes(&window, &MainWindow::outcome_reported);
        press_encode(window);
        QVERIFY(outcomes.count() == 1 || outcomes.wait(30000));
        QCOMPARE(outcome_text(window), outcome);
        QVERIFY(!window.refs().outcome_bar->isHidden());
        QVERIFY(under_test.out().text().ends_with(outcome.toStdString() + "\n"));
        QCOMPARE(button_shown(window, "showConsoleButton"), outcome.contains(QLatin1String("failed")));
        if (!detail.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(
                window.findChild<QLabel*>(QStringLiteral("outcomeDetailsText"))->text().contains(detail), 5000);
        }
    }

    // A failed save after a failed job takes the bar, and the job's late lines on the console do not take it back.
    void failed_save_takes_the_bar_from_a_failed_job() {
        const QString encoder =
            write_stand_in(home_->file(QStringLiteral("encoder-fails")), QStringLiteral("echo 'bad'\nexit 3"));
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        set_job(window, encoder, core::passes::disabled);
        MainLoop loop(under_test.context());
        QSignalSpy outcomes(&window, &MainWindow::outcome_reported);
        press_encode(window);
        QVERIFY(outcomes.count() == 1 || outcomes.wait(30000));
        QVERIFY(outcome_text(window).contains(QLatin1String("failed")));

        set_next_requester_path(home_->file(QStringLiteral("missing/chosen.prefs")));
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
        QCOMPARE(outcome_text(window), QStringLiteral("save went wrong"));
        ConsoleWindow& console = *under_test.context().console;
        QSignalSpy output(&console, &ConsoleWindow::output_arrived);
        QFile terminal(QString::fromStdString(under_test.context().console_handle.terminal_path));
        QVERIFY(terminal.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        terminal.write("a late line of the encoder\n");
        QVERIFY(output.wait(10000));
        QCOMPARE(outcome_text(window), QStringLiteral("save went wrong"));
        QVERIFY(!button_shown(window, "showConsoleButton"));
    }

    // The window never writes over a file without asking; "no", the default, starts nothing.
    void existing_destination_asks_first() {
        const QString log = home_->file(QStringLiteral("replace.log"));
        QFile::remove(log);
        const QString encoder =
            write_stand_in(home_->file(QStringLiteral("encoder-replace")), QStringLiteral("echo run >> '%1'").arg(log));
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        set_job(window, encoder, core::passes::disabled);
        QFile existing(QStringLiteral("out.avi"));
        QVERIFY(existing.open(QIODevice::WriteOnly | QIODevice::Truncate));
        existing.write("the user's own\n");
        existing.close();
        MainLoop loop(under_test.context());
        QSignalSpy outcomes(&window, &MainWindow::outcome_reported);

        set_next_replace_answer(ReplaceAnswer::keep);
        press_encode(window);
        // Once the encoder's forms are learned the question comes; a pass would start in the next turn of the loop.
        QTRY_VERIFY_WITH_TIMEOUT(window.refs().main_register->isEnabled(), 30000);
        QCoreApplication::processEvents();
        QVERIFY(!on_busy_page(window));
        QCOMPARE(outcomes.count(), 0);
        QVERIFY(!QFile::exists(log));
        QCOMPARE(QString::fromStdString(read_file("out.avi")), QStringLiteral("the user's own\n"));

        set_next_replace_answer(ReplaceAnswer::replace);
        press_encode(window);
        QVERIFY(outcomes.wait(30000));
        QCOMPARE(outcomes.at(0).at(0).toString(), QStringLiteral("done: out.avi (12 bytes)"));
        QVERIFY(QFile::exists(log));
    }

    // Quit by the user, Kovrel waits for its console to be closed; a stop signal then ends that wait at once.
    void a_stop_signal_ends_the_consoles_wait() {
        auto under_test = std::make_unique<WindowUnderTest>();
        ConsoleWindow& console = *under_test->context().console;
        console.show();
        QVERIFY(QTest::qWaitForWindowExposed(&console));
        QVERIFY(console.is_shown_for_wait());
        under_test->set_console_closed_at_shut_down(false);
        bool closed_by_the_guard = false;
        // Once the wait has begun: the signal; long after it, the user's close, which ends a wait the signal did not.
        QTimer::singleShot(300, [] { ::raise(SIGTERM); });
        QTimer::singleShot(20000, &console, [&console, &closed_by_the_guard] {
            closed_by_the_guard = true;
            console.close();
        });
        under_test->shut_down();  // the console is gone with the rest
        QVERIFY(!closed_by_the_guard);
    }

    void shut_down_during_a_pass_data() {
        QTest::addColumn<QString>("ending");
        QTest::newRow("close button, stop the encode") << "close";
        QTest::newRow("Ctrl-C") << "ctrl-c";
        QTest::newRow("SIGTERM") << "sigterm";
        QTest::newRow("SIGHUP") << "sighup";
    }

    void loop_end_leaves_the_console_to_the_user_data() {
        QTest::addColumn<QString>("ending");
        QTest::newRow("close button") << "close";
        QTest::newRow("Ctrl-C") << "ctrl-c";
    }

    // The console's WAIT holds shut-down until the user closes it, so ending the main loop must not close it.
    void loop_end_leaves_the_console_to_the_user() {
        QFETCH(QString, ending);
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        ConsoleWindow& console = *under_test.context().console;
        window.show();
        console.show();  // as the first output of a pass shows it
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(QTest::qWaitForWindowExposed(&console));
        {
            MainLoop loop(under_test.context());
            if (ending == QLatin1String("close")) {
                QMetaObject::invokeMethod(
                    &window, [&window] { window.close(); }, Qt::QueuedConnection);
            } else {
                ::raise(SIGINT);
            }
            QCOMPARE(loop.run(), 0);
        }
        QVERIFY(console.is_shown_for_wait());
        QVERIFY(!window.isHidden());  // shut-down closes it, not the end of the loop
    }

    // The first pass of a three-pass job writes frameno.avi and then keeps running; shut-down must leave no
    // process of the encoder's group and no frameno.avi behind.
    void shut_down_during_a_pass() {
        QFETCH(QString, ending);
        const QString started = home_->file(QStringLiteral("started.fifo"));
        QFile::remove(started);
        QCOMPARE(::mkfifo(started.toLocal8Bit().constData(), 0600), 0);
        const QString encoder = write_stand_in(home_->file(QStringLiteral("encoder-hangs")),
                                               QStringLiteral("cut -d' ' -f5 /proc/$$/stat > '%1'\n"
                                                              "sleep 600\n")
                                                   .arg(started));
        auto under_test = std::make_unique<WindowUnderTest>();
        MainWindow& window = under_test->window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        set_job(window, encoder, core::passes::three);
        press_encode(window);
        QTRY_VERIFY_WITH_TIMEOUT(on_busy_page(window), 30000);
        const pid_t group = static_cast<pid_t>(std::stol(read_fifo_line(started)));
        QVERIFY(group > 1);
        QVERIFY(QFile::exists(home_->file(QStringLiteral("frameno.avi"))));

        {
            MainLoop loop(under_test->context());
            if (ending == QLatin1String("close")) {
                QSignalSpy close_requests(&window, &MainWindow::close_requested);
                set_next_close_answer(CloseAnswer::keep_encoding);
                window.close();
                QCOMPARE(close_requests.count(), 0);  // kept encoding
                QVERIFY(!process_group_gone(group));
                set_next_close_answer(CloseAnswer::stop_and_quit);
                QMetaObject::invokeMethod(
                    &window, [&window] { window.close(); }, Qt::QueuedConnection);
                QCOMPARE(loop.run(), 0);
            } else {
                // A signal does not ask: the window's close is never even tried.
                QSignalSpy close_requests(&window, &MainWindow::close_requested);
                set_next_close_answer(CloseAnswer::stop_and_quit);
                ::raise(ending == QLatin1String("sigterm")  ? SIGTERM
                        : ending == QLatin1String("sighup") ? SIGHUP
                                                            : SIGINT);
                QCOMPARE(loop.run(), 0);
                QCOMPARE(close_requests.count(), 0);
            }
        }
        QVERIFY(on_busy_page(window));
        under_test->shut_down();
        // The same outcome as a stop through the button.
        QVERIFY(under_test->out().text().ends_with("stopped at pass 1 of 3\n"));
        QVERIFY(process_group_gone(group));
        QVERIFY(!QFile::exists(home_->file(QStringLiteral("frameno.avi"))));
    }
};

}  // namespace kovrel::ui::testing

QTEST_MAIN(kovrel::ui::testing::JobTest)
#include "job_test.moc"
