// Encoding jobs driven through the window and its main loop, with a stand-in encoder script: the busy page and
// the progress texts of a two-pass job, and shut-down while a pass runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <csignal>
#include <memory>

#include "core/command_line.h"
#include "core/passes.h"
#include "tests/support/stand_in.h"
#include "tests/ui/window_fixture.h"
#include "ui/application.h"
#include "ui/console/console_window.h"

namespace kovrel::ui::testing {
namespace {

// Writes a stand-in encoder (see tests/support/stand_in.h) that runs `body` after writing its output.
QString write_stand_in(const QString& path, const QString& body) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QByteArray::fromStdString(test_support::stand_in_script(body.toStdString() + "\n")));
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The job of the tests, on a source that exists in the current folder.
void set_job(MainWindow& window, const QString& encoder, int32_t autopass) {
    QFile source(QStringLiteral("in.avi"));
    source.open(QIODevice::WriteOnly | QIODevice::Truncate);
    source.write("the source\n");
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

}  // namespace

class JobTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TemporaryHome> home_;

  private slots:
    void initTestCase() { home_ = std::make_unique<TemporaryHome>(); }
    void cleanup() { MainWindow::set_next_close_answer(std::nullopt); }

    void two_pass_job_shows_the_busy_page_and_returns() {
        const QString log = home_->file(QStringLiteral("passes.log"));
        QFile::remove(log);
        // Each pass waits for the test to let it end.
        const QString gate = home_->file(QStringLiteral("gate.fifo"));
        QFile::remove(gate);
        QCOMPARE(::mkfifo(gate.toLocal8Bit().constData(), 0600), 0);
        const QString encoder = write_stand_in(home_->file(QStringLiteral("encoder-ok")),
                                               QStringLiteral("echo \"$*\" >> '%1'\nread go < '%2'").arg(log, gate));
        const auto end_pass = [&gate] {
            QFile fifo(gate);
            QVERIFY(fifo.open(QIODevice::WriteOnly));
            fifo.write("go\n");
        };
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
        const QStringList runs = QString::fromStdString(read_file(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(runs.size(), 2);
        QVERIFY(runs.at(0).contains(QLatin1String("vpass=1")));
        QVERIFY(runs.at(1).contains(QLatin1String("vpass=2")));
    }

    void shut_down_during_a_pass_data() {
        QTest::addColumn<QString>("ending");
        QTest::newRow("close button, stop the encode") << "close";
        QTest::newRow("Ctrl-C") << "ctrl-c";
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
        QVERIFY(console.isShownForWait());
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
                MainWindow::set_next_close_answer(CloseAnswer::keep_encoding);
                window.close();
                QCOMPARE(close_requests.count(), 0);  // kept encoding
                QVERIFY(!process_group_gone(group));
                MainWindow::set_next_close_answer(CloseAnswer::stop_and_quit);
                QMetaObject::invokeMethod(
                    &window, [&window] { window.close(); }, Qt::QueuedConnection);
                QCOMPARE(loop.run(), 0);
            } else {
                // Ctrl-C does not ask: the window's close is never even tried.
                QSignalSpy close_requests(&window, &MainWindow::close_requested);
                MainWindow::set_next_close_answer(CloseAnswer::stop_and_quit);
                ::raise(SIGINT);
                QCOMPARE(loop.run(), 0);
                QCOMPARE(close_requests.count(), 0);
            }
        }
        QVERIFY(on_busy_page(window));
        under_test->shut_down();
        QVERIFY(process_group_gone(group));
        QVERIFY(!QFile::exists(home_->file(QStringLiteral("frameno.avi"))));
    }
};

}  // namespace kovrel::ui::testing

QTEST_MAIN(kovrel::ui::testing::JobTest)
#include "job_test.moc"
