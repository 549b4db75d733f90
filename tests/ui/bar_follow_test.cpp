// The bar above the pages, offscreen, with a stand-in encoder that writes a complete AVI: a refusal goes once the
// setting it names changes, and stays while others change; "play" and "open folder" on a desktop with no program
// to open a file say so in the bar.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QUrl>
#include <memory>

#include "core/field_table.h"
#include "tests/support/scoped_env.h"
#include "tests/support/stand_in.h"
#include "tests/support/tiny_video.h"
#include "tests/ui/window_fixture.h"
#include "ui/application.h"
#include "ui/gadgets.h"
#include "ui/outcome_bar.h"
#include "ui/window_job.h"

namespace kovrel::ui::testing {
namespace {

// An empty string stands for a hidden bar, so one comparison checks both that it shows and what it
// says. isHidden() asks about the bar itself; isVisible() would also be false while the window is
// not shown.
QString bar(MainWindow& window) {
    return window.refs().outcome_bar->isHidden() ? QString() : window.refs().outcome_bar->text();
}

// Clicks "encode" and waits for the job's outcome line.
QString encode(MainWindow& window) {
    // wait() counts only signals that arrive while it runs, so the outcome has to come from the
    // event loop after the click has returned.
    QSignalSpy outcomes(&window, &MainWindow::outcome_reported);
    window.refs().main_register->setCurrentIndex(0);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("encodeButton")), Qt::LeftButton);
    if (!outcomes.wait(60000)) {
        // No refusal or "done" line begins like this, so a caller's startsWith check fails and
        // prints it.
        return QStringLiteral("no outcome");
    }
    return outcomes.at(0).at(0).toString();
}

// Changes a setting as its gadget's user does: a character typed at the end of a text, a click on a check mark,
// the next entry of a choice, one step of a slider.
void change(MainWindow& window, std::string_view name) {
    const core::FieldInfo& f = core::field(name);
    QWidget* gadget = window.refs().gadget(f);
    switch (f.kind) {
        case core::FieldKind::text: {
            auto* edit = qobject_cast<QLineEdit*>(gadget);
            edit->setFocus();
            // End drops any selection and puts the cursor last, so the letter is added and
            // replaces nothing: "out.mp4" grows by one character.
            QTest::keyClick(edit, Qt::Key_End);
            QTest::keyClick(edit, Qt::Key_X);
            break;
        }
        case core::FieldKind::flag:
            qobject_cast<QCheckBox*>(gadget)->click();
            break;
        case core::FieldKind::integer:
        case core::FieldKind::choice:
            // Goes to the minimum, or to one above it when already there, so the value asked for
            // differs from the present one: with a minimum of 1, 7 becomes 1 and 1 becomes 2.
            window.set_number(f, window.number(f) == f.min ? f.min + 1 : f.min);
            break;
    }
}

}  // namespace

class BarFollowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TemporaryHome> home_;
    QString encoder_;

    // Fills in a job that can run as it stands. A test calls this first and then spoils a single
    // setting, since a later call would overwrite the change.
    void set_job(MainWindow& window) {
        window.set_text(core::field("mencoder_exe"), encoder_.toStdString());
        window.set_text(core::field("srcfile"), home_->file(QStringLiteral("in.avi")).toStdString());
        window.set_text(core::field("destfile"), home_->file(QStringLiteral("out.avi")).toStdString());
        window.set_number(core::field("autopass"), core::passes::disabled);
    }

  private slots:
    // A QVERIFY that fails here keeps Qt Test from running the tests, which would have no encoder
    // or source.
    void initTestCase() {
        home_ = std::make_unique<TemporaryHome>();
        encoder_ = home_->file(QStringLiteral("encoder"));
        QFile script(encoder_);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The body is a bare newline, so the script only answers the forms question and writes its
        // 12-byte AVI: "RIFF", a four-byte length of 4, and "AVI ".
        script.write(QByteArray::fromStdString(test_support::stand_in_script("\n")));
        // Closed before a job runs it: this flushes the text, and Linux refuses to execute a file
        // that is still open for writing.
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QFile source(home_->file(QStringLiteral("in.avi")));
        QVERIFY(source.open(QIODevice::WriteOnly));
        // The 51 bytes (39 of header, 6 of frame line, 6 of samples) are flushed at the latest
        // when `source` is destroyed on return, before the first job.
        source.write(test_support::tiny_video.data(), static_cast<qint64>(test_support::tiny_video.size()));
    }

    // Qt Test calls this before each data row too, so an out.avi found at the end of a row was
    // written by that row.
    void init() {
        QFile::remove(home_->default_settings_file());
        QFile::remove(home_->file(QStringLiteral("out.avi")));
    }

    // Each row spoils one setting of a good job. The refusal is matched by its beginning only, so
    // the advice that follows it is not checked here.
    void refusal_goes_when_its_setting_changes_data() {
        QTest::addColumn<QString>("setting");    // what makes the job refused: field=value
        QTest::addColumn<QString>("refusal");    // how the refusal begins
        QTest::addColumn<QString>("unrelated");  // a setting whose change leaves it
        QTest::addColumn<QString>("named");      // the setting it names
        // The added letter makes the name no better: the bar empties because the setting changed,
        // not because it became right.
        QTest::newRow("not an AVI name") << "destfile=out.mp4"
                                         << "the destination \"out.mp4\" names another kind"
                                         << "vqscale"
                                         << "destfile";
        QTest::newRow("a source not there") << "srcfile=missing.avi"
                                            << "the source file \"missing.avi\" does not exist"
                                            << "destfile"
                                            << "srcfile";
        // The refusal says "the encoder program", not mencoder_exe, so the field has to be found
        // from the wording.
        QTest::newRow("no encoder program") << "mencoder_exe=/nowhere/mencoder"
                                            << "the encoder program \"/nowhere/mencoder\" cannot be found"
                                            << "srcfile"
                                            << "mencoder_exe";
        // The text names vrc_eq, but the change is made to its switch: a refusal about an option
        // covers its "_enabled" field as well.
        QTest::newRow("a lavc option's separator") << "vrc_eq=tex:2"
                                                   << "vrc_eq holds \":\""
                                                   << "vqscale_enabled"
                                                   << "vrc_eq_enabled";
    }

    void refusal_goes_when_its_setting_changes() {
        QFETCH(QString, setting);
        QFETCH(QString, refusal);
        QFETCH(QString, unrelated);
        QFETCH(QString, named);
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        set_job(window);
        // Splits at the first "=": "destfile=out.mp4" gives "destfile" and "out.mp4". The second
        // section runs to the end, so a value may hold a "=" itself.
        const QString field = setting.section(QLatin1Char('='), 0, 0);
        window.set_text(core::field(field.toStdString()), setting.section(QLatin1Char('='), 1).toStdString());
        // The option's text counts only while its switch is on. The later change() then clicks the
        // switch off again.
        if (field == QLatin1String("vrc_eq")) {
            window.set_number(core::field("vrc_eq_enabled"), 1);
        }
        const QString line = encode(window);
        QVERIFY2(line.startsWith(refusal), qPrintable(line));
        // The bar must hold the very line that the signal carried, which is what the next two
        // steps compare against.
        QCOMPARE(bar(window), line);
        change(window, unrelated.toStdString());
        QCOMPARE(bar(window), line);
        change(window, named.toStdString());
        QCOMPARE(bar(window), QString());
        QVERIFY(!QFile::exists(home_->file(QStringLiteral("out.avi"))));
    }

    // Once gone, a refusal does not take down what the bar shows since, nor does its setting's next change.
    void bar_shown_after_a_refusal_stays() {
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        set_job(window);
        window.set_text(core::field("destfile"), "out.mp4");
        QVERIFY(encode(window).startsWith(QLatin1String("the destination")));
        window.set_text(core::field("save_path"), "");
        // Set before the click that uses it. The folder does not exist, so the save fails and puts
        // its own message where the refusal was.
        set_next_requester_path(home_->file(QStringLiteral("no such folder/x.prefs")));
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
        QCOMPARE(bar(window), QStringLiteral("save went wrong"));
        // The setting named by the old refusal changes now; a window still watching it would wipe
        // the newer message.
        change(window, "destfile");
        QCOMPARE(bar(window), QStringLiteral("save went wrong"));
    }

    // The lists are compared in order, so a row gives its fields in the order the function returns
    // them.
    void refusal_fields_data() {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("the destination is the source")
            << "the destination \"a.avi\" is the source file: pick another destination"
            << QStringList{"destfile", "srcfile"};
        QTest::newRow("the destination's folder")
            << "the folder \"/x\" of the destination does not exist: pick a destination in a folder that exists"
            << QStringList{"destfile"};
        QTest::newRow("a folder not writable")
            << "cannot write in \"/x\", the folder of the destination: pick a destination in a folder you can write in"
            << QStringList{"destfile"};
        // Neither a field's name nor "destination" occurs here; "output string" alone has to lead
        // to destfile.
        QTest::newRow("an empty output") << "you forget to fill the output string" << QStringList{"destfile"};
        QTest::newRow("the dvd device") << "the dvd device \"/dev/x\" does not exist: give the drive"
                                        << QStringList{"dvd_device"};
        QTest::newRow("a source type") << "this input is not supported by the gui for now"
                                       << QStringList{"source_type"};
        // Both options are named, so changing either one, or either switch, counts as a change to
        // what was refused.
        QTest::newRow("two lavc options")
            << "vrc_buf_size needs vrc_maxrate with this mencoder: switch vrc_maxrate on too, or vrc_buf_size off"
            << QStringList{"vrc_buf_size", "vrc_buf_size_enabled", "vrc_maxrate", "vrc_maxrate_enabled"};
        QTest::newRow("a choice's entry") << "vme 5 has no equivalent in this mencoder: choose 0, 1, or switch vme off"
                                          << QStringList{"vme", "vme_enabled"};
        // A path that holds a field's name does not name that field.
        QTest::newRow("a path like a field")
            << "the source file \"/films/flip.avi\" does not exist: pick the file" << QStringList{"srcfile"};
        // No setting is at fault, so the list is empty.
        QTest::newRow("a file in the working folder")
            << "frameno.avi here is not a file Kovrel can use: remove it, or run the job from another folder"
            << QStringList();
    }

    void refusal_fields() {
        QFETCH(QString, refusal);
        QFETCH(QStringList, fields);
        // Kept in a variable so that it outlives the loop, whatever the returned views point into.
        const std::string text = refusal.toStdString();
        QStringList found;
        // The ui:: is needed: inside this class the plain name means the test slot, which hides
        // the function.
        for (const std::string_view name : ui::refusal_fields(text)) {
            found << to_qstring(name);
        }
        QCOMPARE(found, fields);
    }

    void nothing_to_open_with_is_said_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("folder");
        QTest::newRow("play") << "playButton" << false;
        QTest::newRow("open folder") << "openFolderButton" << true;
    }

    // Presses the same button twice after a finished job, first with an opener that succeeds and
    // then with no program to be found.
    void nothing_to_open_with_is_said() {
        QFETCH(QString, button);
        QFETCH(bool, folder);
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        MainLoop loop(under_test.context());
        set_job(window);
        const QString out = home_->file(QStringLiteral("out.avi"));
        const QString line = encode(window);
        QVERIFY2(line.startsWith(QStringLiteral("done: ") + out), qPrintable(line));
        // For "open folder" the expected path is the folder that holds out.avi, not the file.
        const QString path = folder ? QFileInfo(out).absolutePath() : QFileInfo(out).absoluteFilePath();
        auto* pressed = window.findChild<QPushButton*>(button);
        // isVisibleTo() leaves aside whether the window itself is on screen.
        QVERIFY(pressed->isVisibleTo(&window));

        // A desktop that opens it: the bar goes on telling of the job.
        QList<QUrl> opened;
        set_url_opener([&opened](const QUrl& url) {
            opened << url;
            return true;
        });
        pressed->click();
        // Comparing whole lists also catches a second opening from a single click.
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(path)});
        QCOMPARE(bar(window), line);

        // No program on the PATH and none named: Qt finds no launcher, and the bar says so.
        set_url_opener(nullptr);
        // A real folder with nothing in it, because an empty entry in PATH would mean the current
        // folder.
        const QString empty = home_->file(QStringLiteral("empty-bin"));
        QVERIFY(QDir().mkpath(empty));
        // These objects need names: a temporary would restore the variable at the end of its own
        // statement. Named, they restore it on return, also when a QCOMPARE fails.
        const test_support::ScopedEnv no_programs("PATH", empty.toStdString());
        const test_support::ScopedEnv no_browser("BROWSER", std::nullopt);
        const test_support::ScopedEnv no_default("DEFAULT_BROWSER", std::nullopt);
        // Drops what the job printed, so the last comparison sees the output of this click alone.
        under_test.out().clear();
        pressed->click();
        QCOMPARE(bar(window), cannot_open_text(path));
        // The check above ties the bar to the shared function; this one pins the wording itself.
        QCOMPARE(bar(window),
                 QStringLiteral("cannot open %1: no program to open it was found on this desktop").arg(path));
        // The message also goes to the output, as one line.
        QCOMPARE(under_test.out().text(), (cannot_open_text(path) + QLatin1Char('\n')).toStdString());
    }
};

}  // namespace kovrel::ui::testing

// The class is declared in a .cpp file, so its moc output has to be included below.
QTEST_MAIN(kovrel::ui::testing::BarFollowTest)
#include "bar_follow_test.moc"
