// Jobs the window must not begin, started as a user starts them (the encode button, Ctrl+Return), with a stand-in
// encoder that records every run: a destination that is the source under some name, a folder that cannot be
// written, a source that is not video, a destination that is not AVI, the built-in paths. Each is refused in one
// line in the outcome bar, before any question, and leaves every file as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/field_table.h"
#include "tests/support/files.h"
#include "tests/support/stand_in.h"
#include "tests/support/tiny_video.h"
#include "tests/ui/window_fixture.h"
#include "ui/application.h"
#include "ui/desktop_settings.h"
#include "ui/gadgets.h"
#include "ui/outcome_bar.h"

namespace kovrel::ui::testing {
namespace {

namespace fs = std::filesystem;

// Every entry under `folder` as lstat sees it: kind and rights, size, inode, modification time to the nanosecond,
// and where a symbolic link points. Two equal listings mean nothing was written, replaced, made or removed.
QString listing(const QString& folder) {
    QStringList lines;
    const fs::path root = folder.toStdString();
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        struct stat status {};
        if (::lstat(entry.path().c_str(), &status) != 0) {
            continue;
        }
        std::error_code error;
        const QString target = S_ISLNK(status.st_mode)
                                   ? QString::fromStdString(fs::read_symlink(entry.path(), error).string())
                                   : QString();
        lines << QStringLiteral("%1 mode %2 size %3 inode %4 modified %5.%6 %7")
                     .arg(QString::fromStdString(fs::relative(entry.path(), root).string()))
                     .arg(status.st_mode, 0, 8)
                     .arg(status.st_size)
                     .arg(status.st_ino)
                     .arg(status.st_mtim.tv_sec)
                     .arg(status.st_mtim.tv_nsec, 9, 10, QLatin1Char('0'))
                     .arg(target);
    }
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}

// Answers every message box the application puts up by clicking `answer`, and keeps what each one asked.
class QuestionWatch {
  public:
    explicit QuestionWatch(QMessageBox::StandardButton answer) {
        QObject::connect(&timer_, &QTimer::timeout, [this, answer] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box != nullptr && box->isVisible() && box->button(answer) != nullptr) {
                    asked_ << box->text();
                    box->button(answer)->click();
                }
            }
        });
        timer_.start(10);
    }
    const QStringList& asked() const { return asked_; }

  private:
    QTimer timer_;
    QStringList asked_;
};

void write_video(const QString& path) {
    test_support::write_file(path.toStdString(), test_support::tiny_video);
}

void start_as_user(MainWindow& window, const QString& how) {
    if (how == QLatin1String("keys")) {
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_Return, Qt::ControlModifier);
    } else {
        window.refs().main_register->setCurrentIndex(0);
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("encodeButton")), Qt::LeftButton);
    }
}

QString is_the_source(const QString& destination) {
    return QStringLiteral("the destination \"%1\" is the source file: pick another destination").arg(destination);
}

QString other_kind(const QString& destination) {
    return QStringLiteral(
               "the destination \"%1\" names another kind of file: the container is avi, so name the destination "
               ".avi, or pick the container that matches its name")
        .arg(destination);
}

}  // namespace

class RefusalsTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TemporaryHome> home_;
    QString runs_;    // each run of the stand-in encoder adds its arguments here
    QString folder_;  // the row's own folder, the current one while it runs: its source and destinations

  private slots:
    void initTestCase() {
        home_ = std::make_unique<TemporaryHome>();
        runs_ = home_->file(QStringLiteral("runs"));
        // The built-in encoder program, "mencoder", is found on the PATH: here it is the stand-in, so that a
        // first-start window runs it with no setting changed.
        const QString bin = home_->file(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        const QString encoder = bin + QStringLiteral("/mencoder");
        test_support::write_file(
            encoder.toStdString(),
            test_support::stand_in_script(QStringLiteral("echo \"$*\" >> '%1'\n").arg(runs_).toStdString()));
        QVERIFY(QFile::setPermissions(encoder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("PATH", bin.toLocal8Bit() + ':' + qgetenv("PATH"));
    }

    // A first start: no settings file, "use every core" off, an empty folder of the job's files.
    void init() {
        QFile::remove(home_->default_settings_file());
        QFile::remove(runs_);
        set_split_jobs(false);
        static int row = 0;
        folder_ = home_->file(QStringLiteral("job-%1").arg(++row));
        QVERIFY(QDir().mkpath(folder_));
        QVERIFY(QDir::setCurrent(folder_));
    }

    void cleanup() {
        // A folder made unwritable must go with the rest.
        QFile::setPermissions(folder_ + QStringLiteral("/ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        set_split_jobs(false);
        QDir::setCurrent(home_->path());
    }

    void refused_before_any_pass_data() {
        QTest::addColumn<QString>("how");  // "button" or "keys" (Ctrl+Return)
        QTest::addColumn<QString>("files");
        QTest::addColumn<QString>("srcfile");   // empty: left at its built-in value
        QTest::addColumn<QString>("destfile");  // empty: left at its built-in value
        QTest::addColumn<int>("autopass");
        QTest::addColumn<bool>("every_core");
        QTest::addColumn<QString>("refusal");
        // The folder always holds in.avi, a video; `files` names what else it holds.
        QTest::newRow("destination is the source, 1 pass")
            << "button"
            << ""
            << "in.avi"
            << "in.avi" << core::passes::disabled << false << is_the_source("in.avi");
        QTest::newRow("destination is the source, 2 passes")
            << "keys"
            << ""
            << "in.avi"
            << "in.avi" << core::passes::two << false << is_the_source("in.avi");
        QTest::newRow("destination is the source, 3 passes")
            << "button"
            << ""
            << "in.avi"
            << "in.avi" << core::passes::three << false << is_the_source("in.avi");
        QTest::newRow("destination is the source, every core")
            << "keys"
            << ""
            << "in.avi"
            << "in.avi" << core::passes::disabled << true << is_the_source("in.avi");
        QTest::newRow("destination is a hard link of the source")
            << "button"
            << "hard link"
            << "in.avi"
            << "again.avi" << core::passes::two << false << is_the_source("again.avi");
        QTest::newRow("destination is a symbolic link to the source")
            << "keys"
            << "symbolic link"
            << "in.avi"
            << "sub/link.avi" << core::passes::disabled << false << is_the_source("sub/link.avi");
        QTest::newRow("destination in a folder the user cannot write in")
            << "button"
            << "read-only folder"
            << "in.avi"
            << "ro/out.avi" << core::passes::disabled << false
            << "cannot write in \"ro\", the folder of the destination: pick a destination in a folder you can "
               "write in";
        QTest::newRow("source is text")
            << "keys"
            << "text"
            << "notes.txt"
            << "out.avi" << core::passes::disabled << false
            << "the source file \"notes.txt\" holds no video that ffprobe can read: pick a video file";
        QTest::newRow("destination mp4") << "button"
                                         << ""
                                         << "in.avi"
                                         << "want.mp4" << core::passes::disabled << false << other_kind("want.mp4");
        QTest::newRow("destination MKV") << "keys"
                                         << ""
                                         << "in.avi"
                                         << "want.MKV" << core::passes::two << false << other_kind("want.MKV");
        // A first start where only the source is set.
        QTest::newRow("built-in destination")
            << "button"
            << ""
            << "in.avi"
            << "" << core::passes::disabled << false << "no destination is chosen: pick a destination";
        // Refused even where a video of that name is there.
        QTest::newRow("built-in source") << "keys"
                                         << "video named srcfile"
                                         << ""
                                         << "out.avi" << core::passes::disabled << false
                                         << "no source file is chosen: pick the file to encode";
    }

    void refused_before_any_pass() {
        QFETCH(QString, how);
        QFETCH(QString, files);
        QFETCH(QString, srcfile);
        QFETCH(QString, destfile);
        QFETCH(int, autopass);
        QFETCH(bool, every_core);
        QFETCH(QString, refusal);
        write_video(QStringLiteral("in.avi"));
        if (files == QLatin1String("hard link")) {
            fs::create_hard_link("in.avi", "again.avi");
        } else if (files == QLatin1String("symbolic link")) {
            fs::create_directory("sub");
            fs::create_symlink("../in.avi", "sub/link.avi");
        } else if (files == QLatin1String("read-only folder")) {
            if (::geteuid() == 0) {
                QSKIP("root writes in any folder its rights forbid");
            }
            QVERIFY(QDir().mkdir(QStringLiteral("ro")));
            QVERIFY(QFile::setPermissions(QStringLiteral("ro"), QFile::ReadOwner | QFile::ExeOwner));
        } else if (files == QLatin1String("text")) {
            test_support::write_file("notes.txt", "a list of clips\n");
        } else if (files == QLatin1String("video named srcfile")) {
            write_video(QStringLiteral("srcfile"));
        }

        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (!srcfile.isEmpty()) {
            window.set_text(core::field("srcfile"), srcfile.toStdString());
        }
        if (!destfile.isEmpty()) {
            window.set_text(core::field("destfile"), destfile.toStdString());
        }
        window.set_number(core::field("autopass"), autopass);
        if (every_core) {
            auto* action = window.findChild<QAction*>(QStringLiteral("useEveryCoreAction"));
            QVERIFY(action != nullptr);
            action->trigger();
            QVERIFY(action->isChecked());
        }
        MainLoop loop(under_test.context());
        QSignalSpy outcomes(&window, &MainWindow::outcome_reported);
        const QuestionWatch questions(QMessageBox::No);
        const QString before = listing(folder_);

        start_as_user(window, how);
        QTRY_VERIFY_WITH_TIMEOUT(!outcomes.isEmpty() || !questions.asked().isEmpty(), 30000);
        QCoreApplication::processEvents();
        QCOMPARE(questions.asked(), QStringList());
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes.at(0).at(0).toString(), refusal);
        QVERIFY(!window.refs().outcome_bar->isHidden());
        QCOMPARE(window.refs().outcome_bar->text(), refusal);
        QVERIFY(window.refs().busy_page->isHidden());
        QVERIFY(!window.refs().main_register->isHidden());
        QVERIFY(window.refs().main_register->isEnabled());
        QVERIFY2(!QFile::exists(runs_), read_file(runs_).c_str());
        QCOMPARE(listing(folder_), before);
    }

    // What the table leans on: a question the window asks is seen and answered, and a job that does begin leaves
    // a run in the record and a changed destination in the listing.
    void a_job_that_begins_is_seen() {
        write_video(QStringLiteral("in.avi"));
        test_support::write_file("out.avi", "the user's own\n");
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.set_text(core::field("srcfile"), "in.avi");
        window.set_text(core::field("destfile"), "out.avi");
        MainLoop loop(under_test.context());
        QSignalSpy outcomes(&window, &MainWindow::outcome_reported);
        const QuestionWatch questions(QMessageBox::Yes);
        const QString before = listing(folder_);

        start_as_user(window, QStringLiteral("button"));
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, 30000);
        QCOMPARE(questions.asked(), QStringList{QStringLiteral("out.avi already exists. Replace it?")});
        QCOMPARE(outcomes.at(0).at(0).toString(), QStringLiteral("done: out.avi (12 bytes)"));
        QVERIFY(QFile::exists(runs_));
        QVERIFY(listing(folder_) != before);
    }
};

}  // namespace kovrel::ui::testing

QTEST_MAIN(kovrel::ui::testing::RefusalsTest)
#include "refusals_test.moc"
