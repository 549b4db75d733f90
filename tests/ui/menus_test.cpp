// The window's menus offscreen: each action does what its button does, the show-commands text is kovrel-cli's,
// presets keep the job's source and destination, and the shipped presets are found from the build tree and from
// an installed copy.
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <memory>

#include "core/field_access.h"
#include "core/field_table.h"
#include "tests/support/cli_process.h"
#include "tests/support/stand_in.h"
#include "tests/support/tiny_video.h"
#include "tests/ui/gestures.h"
#include "tests/ui/window_fixture.h"
#include "ui/application.h"
#include "ui/commands_dialog.h"
#include "ui/desktop_settings.h"
#include "ui/gadgets.h"
#include "ui/menus.h"
#include "ui/outcome_bar.h"
#include "ui/presets.h"

namespace kovrel::ui::testing {
namespace {

// The list is compared whole and in order, against what presets_in returns and against the top of
// the presets menu, so a preset that is added, renamed or dropped has to be changed here too, at
// its place in that order.
const QStringList shipped_names = {QStringLiteral("Audio only, copied"),
                                   QStringLiteral("H.264 MP4 for phones and the web"),
                                   QStringLiteral("H.265 MKV to keep"),
                                   QStringLiteral("MPEG-4 AVI for old players"),
                                   QStringLiteral("MPEG-4 quality 4, MP3 160 kbps"),
                                   QStringLiteral("MPEG-4 two passes at 1000 kbps"),
                                   QStringLiteral("MS-MPEG-4 for old players")};

// Finds an action by its object name, not by the text the menu shows. A missing one ends the whole
// run through qFatal, with the name in the message, so the tests can use the pointer without
// checking it.
QAction* action(const MainWindow& window, const char* name) {
    auto* found = window.findChild<QAction*>(QLatin1String(name));
    if (found == nullptr) {
        qFatal("no action %s", name);
    }
    return found;
}

// Wraps `body` in the script that stand_in_script makes, adding the newline that ends its last
// line, and hands back the path so that the call can stand where an encoder's path is wanted.
// QFile buffers what is written, so the file is closed before it is made executable: whatever
// starts it then reads a whole script.
QString write_stand_in(const QString& path, const QString& body) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QByteArray::fromStdString(test_support::stand_in_script(body.toStdString() + "\n")));
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Gives the window a job that can start: the bytes of tiny_video as the source, the caller's
// encoder, and a destination that does not exist yet. `source` is flushed and closed as it goes
// out of scope, before the caller can trigger anything. Both file names are relative, so the files
// written here and the job's fields mean the same thing only while the current directory stays the
// same.
void set_job(MainWindow& window, const QString& encoder) {
    QFile::remove(QStringLiteral("out.avi"));
    QFile source(QStringLiteral("in.avi"));
    source.open(QIODevice::WriteOnly | QIODevice::Truncate);
    source.write(test_support::tiny_video.data(), static_cast<qint64>(test_support::tiny_video.size()));
    window.set_text(core::field("mencoder_exe"), encoder.toStdString());
    window.set_text(core::field("srcfile"), "in.avi");
    window.set_text(core::field("destfile"), "out.avi");
}

// isHidden() asks whether the widget itself was hidden, while isVisible() is also false as long as
// a parent is not shown, so this works for a window that was never put on the screen. Both halves
// are asked because the busy page takes the register's place: one without the other is no finished
// switch.
bool on_busy_page(const MainWindow& window) {
    return !window.refs().busy_page->isHidden() && window.refs().main_register->isHidden();
}

int32_t number_of(const MainWindow& window, const char* name) {
    return window.number(core::field(name));
}

// A settings file of the built-in values with `changes` applied as a settings file's lines would be.
QString settings_file(const QString& path, const std::vector<std::pair<const char*, const char*>>& changes) {
    core::EncodeSettings settings;
    // The access object writes through to `settings`, so the lines applied below are in what
    // write_settings_file gets. A pair such as {"vqscale", "7"} carries the value as text, and
    // apply_line turns it into the field's own type.
    core::SettingsAccess access(settings);
    for (const auto& [name, line] : changes) {
        core::apply_line(access, core::field(name), line);
    }
    write_settings_file(path, settings);
    return path;
}

// A settings file's lines but those of the path it was saved to and loaded from, which it holds too.
QStringList settings_lines(const QString& path) {
    QStringList lines = QString::fromStdString(read_file(path)).split(QLatin1Char('\n'));
    for (const char* name : {"save_path", "load_path"}) {
        lines[core::field(name).file_line - 1].clear();
    }
    return lines;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared and feeds a test the rows of the
// slot that has its name with _data added. The tests that need a window build their own, but home_
// is shared: what one test writes there, such as loaded.prefs or the preset "mine", can still be
// there for a later one, so a new test should use file names of its own.
class MenusTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TemporaryHome> home_;

  private slots:
    void initTestCase() { home_ = std::make_unique<TemporaryHome>(); }

    // The standard keys are compared as QKeySequence::Open and the like, so the test follows the
    // platform's own bindings. Ctrl+O belongs to opening a video, which is why loading settings
    // has Shift added; giving both the same key would make the shortcut ambiguous, and Qt would
    // then trigger neither.
    void the_menus_and_their_keys() {
        WindowUnderTest under_test;
        const MainWindow& window = under_test.window();
        QVERIFY(window.findChild<QMenuBar*>(QStringLiteral("menuBar")) != nullptr);
        for (const char* name : {"fileMenu", "recentMenu", "jobMenu", "presetsMenu", "helpMenu"}) {
            QVERIFY2(menu_of(window, name) != nullptr && !menu_of(window, name)->accessibleName().isEmpty(), name);
        }
        QCOMPARE(action(window, "loadAction")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
        QCOMPARE(action(window, "openVideoAction")->shortcut(), QKeySequence(QKeySequence::Open));
        QCOMPARE(action(window, "saveAction")->shortcut(), QKeySequence(QKeySequence::Save));
        QCOMPARE(action(window, "saveAsAction")->shortcut(), QKeySequence(QKeySequence::SaveAs));
        QCOMPARE(action(window, "quitAction")->shortcut(), QKeySequence(QKeySequence::Quit));
        QCOMPARE(action(window, "encodeAction")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Return));
    }

    // load ..., save as ... and save: the requesters' code, and "save" writes the file last loaded or saved.
    void file_actions_load_and_save_as_the_buttons_do() {
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        const QString loaded = settings_file(home_->file(QStringLiteral("loaded.prefs")), {{"vqscale", "7"}});

        // At start "save" writes the default settings file, which start-up loaded.
        QFile::remove(home_->default_settings_file());
        action(window, "saveAction")->trigger();
        QVERIFY(QFile::exists(home_->default_settings_file()));

        // The answer to the file dialog is laid ready before the action that asks for it, because
        // trigger() returns only after the action's handler has run. The same order holds for the
        // other set_next_ calls in these tests.
        set_next_requester_path(loaded);
        action(window, "loadAction")->trigger();
        QCOMPARE(number_of(window, "vqscale"), 7);
        QVERIFY(under_test.out().text().ends_with("load ok\n"));

        // The value goes from the 7 that was loaded to 9, so a line holding just 9 in loaded.prefs
        // shows both that "save" wrote the window's present values and that it wrote to the file
        // last loaded, not to the default one.
        window.set_number(core::field("vqscale"), 9);
        action(window, "saveAction")->trigger();
        QVERIFY(read_file(loaded).find("\n9\n") != std::string::npos);

        const QString saved_as = home_->file(QStringLiteral("saved-as.prefs"));
        set_next_requester_path(saved_as);
        action(window, "saveAsAction")->trigger();
        QVERIFY(under_test.out().text().ends_with("saved ok\n"));
        QCOMPARE(settings_lines(saved_as), settings_lines(loaded));

        // Both are recent now, the newest first; an entry loads its file.
        QCOMPARE(recent_settings_files(), QStringList({saved_as, loaded}));
        // The list of recent files keeps whole paths while the menu shows the file names alone.
        // The default settings file was saved too, further up, but is on neither.
        QCOMPARE(entries_of(menu_of(window, "recentMenu")),
                 QStringList({QStringLiteral("saved-as.prefs"), QStringLiteral("loaded.prefs")}));
        // The file is rewritten behind the window's back with 3, while the window still holds 9.
        // Reading 3 afterwards therefore proves that the entry loads the file anew and does not
        // bring back remembered values.
        settings_file(loaded, {{"vqscale", "3"}});
        entry_of(menu_of(window, "recentMenu"), QStringLiteral("loaded.prefs"))->trigger();
        QCOMPARE(number_of(window, "vqscale"), 3);

        // A recent file that has gone is told in the bar as the load button tells it.
        QFile::remove(loaded);
        entry_of(menu_of(window, "recentMenu"), QStringLiteral("loaded.prefs"))->trigger();
        QVERIFY(under_test.out().text().ends_with("load went wrong\n"));
        QVERIFY(!window.refs().outcome_bar->isHidden());
    }

    // A button and its menu's entry are one action: the menu lists the action the button triggers, once a click,
    // also after the menu has been open.
    void buttons_trigger_the_actions_their_menus_list_data() {
        // The stop row clicks with no job running: the click still has to reach the action, even
        // though there is nothing to stop. Only the two rows of the file menu open a file dialog,
        // so they alone expect one question.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("shared");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<int>("questions");  // how often the file dialog is asked
        QTest::newRow("encode") << "encodeButton"
                                << "encodeAction"
                                << "jobMenu" << 0;
        QTest::newRow("add to queue") << "addToQueueButton"
                                      << "addToQueueAction"
                                      << "jobMenu" << 0;
        QTest::newRow("stop") << "stopButton"
                              << "stopAction"
                              << "jobMenu" << 0;
        QTest::newRow("load ...") << "loadButton"
                                  << "loadAction"
                                  << "fileMenu" << 1;
        QTest::newRow("save as ...") << "saveButton"
                                     << "saveAsAction"
                                     << "fileMenu" << 1;
    }

    // Two counts are taken because either alone could miss a double connection. `triggered` counts
    // how often the click fires the shared action; `asked` counts how often the work behind it
    // ran. A button connected both to the action and straight to the handler would give one
    // trigger but two questions.
    void buttons_trigger_the_actions_their_menus_list() {
        QFETCH(QString, button);
        QFETCH(QString, shared);
        QFETCH(QString, menu);
        QFETCH(int, questions);
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        QAction* entry = action(window, qPrintable(shared));
        QMenu* listing = menu_of(window, qPrintable(menu));
        QVERIFY(listing->actions().contains(entry));
        // The menu greys out what the window would not take now, but only while it is open.
        emit listing->aboutToShow();
        emit listing->aboutToHide();
        // Every question is cancelled, and the next one answered the same way: a second would be counted.
        int asked = 0;
        std::function<QString(const RequesterQuestion&)> cancel = [&asked, &cancel](const RequesterQuestion&) {
            ++asked;
            set_next_requester_answer(cancel);
            // An empty path is what a cancelled file dialog returns, so the load and save rows end
            // here without touching a file.
            return QString();
        };
        set_next_requester_answer(cancel);
        QSignalSpy triggered(entry, &QAction::triggered);
        window.findChild<QPushButton*>(button)->click();
        QCOMPARE(triggered.count(), 1);
        QCOMPARE(asked, questions);
        // An encode is on its way until its checks have refused the built-in settings.
        QTRY_VERIFY_WITH_TIMEOUT(window.refs().main_register->isEnabled(), 30000);
    }

    // Ctrl+Return runs the job as the encode button does; stop stops it as the stop button does; neither reaches
    // a button the window does not offer at the time.
    // Both front ends run a job through the same plan: the passes the window starts are the ones kovrel-cli starts
    // for the same settings, byte for byte but for the name of the job's own folder.
    void window_and_kovrel_cli_start_the_same_passes() {
        const QString runs = home_->file(QStringLiteral("runs"));
        const QString encoder = home_->file(QStringLiteral("encoder-records"));
        QFile script(encoder);
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(QByteArray::fromStdString(test_support::stand_in_script(
            QStringLiteral("echo \"$*\" >> '%1'\n").arg(runs).toStdString(), test_support::StandInForms::current)));
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString source = home_->file(QStringLiteral("in.avi"));
        QFile video(source);
        QVERIFY(video.open(QIODevice::WriteOnly | QIODevice::Truncate));
        video.write(test_support::tiny_video.data(), static_cast<qint64>(test_support::tiny_video.size()));
        video.close();
        const QString destination = home_->file(QStringLiteral("out.avi"));

        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        // The paths are absolute here, unlike those of set_job: kovrel-cli is run with a temporary
        // folder of its own, and a relative name could mean another file there.
        window.set_text(core::field("mencoder_exe"), encoder.toStdString());
        window.set_text(core::field("srcfile"), source.toStdString());
        window.set_text(core::field("destfile"), destination.toStdString());
        window.set_number(core::field("video_codec"), core::codec::mpeg4);
        window.set_number(core::field("autopass"), core::passes::three);
        window.set_number(core::field("vbitrate_enabled"), 1);
        window.set_number(core::field("audio_codec"), core::audio::mp3lame);
        const QString settings = home_->file(QStringLiteral("same-plan.prefs"));
        // The settings are saved before the encode starts, so that kovrel-cli reads from the file
        // the very values the window's job runs with.
        window.save_to(settings.toStdString());
        MainLoop loop(under_test.context());
        QSignalSpy outcomes(&window, &MainWindow::outcome_reported);
        QFile::remove(runs);
        QFile::remove(destination);
        action(window, "encodeAction")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, 30000);
        // The outcome is checked before the record is read: a job that failed half way would leave
        // fewer lines, and the comparison further down would then blame the plan. The text itself
        // is the message, so a failure shows what the window reported.
        QVERIFY2(outcomes.at(0).at(0).toString().startsWith(QStringLiteral("done: ")),
                 qPrintable(outcomes.at(0).at(0).toString()));
        QFile window_runs(runs);
        QVERIFY(window_runs.open(QIODevice::ReadOnly));
        const QString by_window = QString::fromLocal8Bit(window_runs.readAll());
        window_runs.close();

        // Both files go before the second run, so that kovrel-cli starts from the same state as
        // the window did: no lines in the record and no destination that already exists.
        QFile::remove(runs);
        QFile::remove(destination);
        const runner::testing::TempDir dir;
        const runner::testing::ProgramRun cli = runner::testing::run_cli({"encode", "-f", settings.toStdString()}, dir);
        QCOMPARE(cli.exit_code, 0);
        // QFile opens by name, so the same object now reads the new file that kovrel-cli's passes
        // made, from its first byte.
        QVERIFY(window_runs.open(QIODevice::ReadOnly));
        const QString by_cli = QString::fromLocal8Bit(window_runs.readAll());
        // The job's folder, and the name the destination is written under, are each job's own.
        const QRegularExpression job_folder(QStringLiteral("(kovrel-job-|\\.kovrel-)[A-Za-z0-9]{6}"));
        // Three passes write three lines, and as the last one ends in a newline too, split() adds
        // an empty string after it: 3 + 1 = 4. The replacement keeps the fixed part of a name and
        // drops its six changing characters, so "kovrel-job-a1B2c3" becomes "kovrel-job-". Without
        // this count two empty records would pass as equal.
        QCOMPARE(QString(by_window).replace(job_folder, QStringLiteral("\\1")).split(QLatin1Char('\n')).size(), 4);
        QCOMPARE(QString(by_window).replace(job_folder, QStringLiteral("\\1")),
                 QString(by_cli).replace(job_folder, QStringLiteral("\\1")));
    }

    void encode_and_stop_from_the_job_menu() {
        const QString started = home_->file(QStringLiteral("started.fifo"));
        QFile::remove(started);
        // A fifo serves as the signal that the encoder is running. Opening it blocks on either
        // side until the other side opens it as well, so the script waits at its echo and the test
        // at fifo.open() until both are there, with no guess at a delay.
        QCOMPARE(::mkfifo(started.toLocal8Bit().constData(), 0600), 0);
        const QString encoder = write_stand_in(home_->file(QStringLiteral("encoder-waits")),
                                               QStringLiteral("echo started > '%1'\nsleep 600").arg(started));
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        // Qt delivers a shortcut only to the active window, so the window is shown and waited for
        // before Ctrl+Return is sent.
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        set_job(window, encoder);
        MainLoop loop(under_test.context());
        QSignalSpy outcomes(&window, &MainWindow::outcome_reported);

        action(window, "stopAction")->trigger();  // no job: nothing to stop
        QVERIFY(!on_busy_page(window));
        // Nothing opens the menu on a screen here, so the signal is sent by hand; it is what makes
        // the menu set which of its entries are enabled. The trigger above comes first on purpose,
        // while the stop action has not yet been greyed out.
        emit menu_of(window, "jobMenu")->aboutToShow();
        QVERIFY(!action(window, "stopAction")->isEnabled());
        QVERIFY(action(window, "encodeAction")->isEnabled());

        window.refs().main_register->setCurrentIndex(1);  // the encode button's page need not be in front
        QTest::keyClick(&window, Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(on_busy_page(window), 30000);
        QFile fifo(started);
        QVERIFY(fifo.open(QIODevice::ReadOnly));
        QCOMPARE(fifo.readLine(), QByteArray("started\n"));

        // The entries still stand as they were set with no job running, stop disabled and encode
        // enabled. Sending the signal again lets the menu judge anew, now that a job is under way.
        emit menu_of(window, "jobMenu")->aboutToShow();
        QVERIFY(!action(window, "encodeAction")->isEnabled());
        action(window, "encodeAction")->trigger();  // a second job on top of the running one: refused
        // The running job reads the settings at each pass: neither a preset nor a file changes them now.
        entry_of(menu_of(window, "presetsMenu"), QStringLiteral("MPEG-4 two passes at 1000 kbps"))->trigger();
        set_next_requester_path(settings_file(home_->file(QStringLiteral("during.prefs")), {{"autopass", "2"}}));
        action(window, "loadAction")->trigger();
        // The preset would have set autopass to 1 and during.prefs to 2, so the value for no
        // automatic passes shows that neither got through.
        QCOMPARE(number_of(window, "autopass"), core::passes::disabled);
        action(window, "stopAction")->trigger();
        QVERIFY(outcomes.wait(30000));
        // One outcome, not two: the encode triggered during the job did not start or report
        // anything of its own. With automatic passes disabled the job has a single pass, hence
        // "pass 1 of 1".
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes.at(0).at(0).toString(), QStringLiteral("stopped at pass 1 of 1"));

        // Quit is checked by the request the window sends out, once, and not by the window going
        // away.
        QSignalSpy closing(&window, &MainWindow::close_requested);
        action(window, "quitAction")->trigger();
        QCOMPARE(closing.size(), 1);
    }

    // The dialog shows what kovrel-cli commands prints for the same settings file, with the installed encoder.
    void show_commands_equals_kovrel_cli_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("srcfile");
        QTest::addColumn<QString>("encoder");
        // The shipped presets become rows by being read from their folder, so a new one is covered
        // without a change here. The space in "in put.avi" makes the quoting of the printed
        // commands count for each of them.
        for (const Preset& preset : presets_in(shipped_presets_folder(QStringLiteral(KOVREL_PROGRAM_FOLDER)))) {
            QTest::newRow(qPrintable(preset.name)) << preset.path << "in put.avi"
                                                   << "mencoder";
        }
        QTest::newRow("three passes, quoted paths")
            << settings_file(home_->file(QStringLiteral("three.prefs")),
                             {{"video_codec", "1"}, {"autopass", "2"}, {"vbitrate_enabled", "1"}})
            << "it's $HOME.avi"
            << "mencoder";
        // Uses the file that the row above has written: the data slot runs to its end before the
        // first row is tested, so the order of the two rows here matters, but not the order in
        // which they are tested.
        QTest::newRow("no encoder") << home_->file(QStringLiteral("three.prefs")) << "in.avi"
                                    << "/nowhere/mencoder";
    }
    void show_commands_equals_kovrel_cli() {
        QFETCH(QString, file);
        QFETCH(QString, srcfile);
        QFETCH(QString, encoder);
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        set_next_requester_path(file);
        action(window, "loadAction")->trigger();
        // Both fields are set after the load, which would overwrite them. kovrel-cli gets the same
        // two values through --set on top of the same file, so both sides work from equal
        // settings.
        window.set_text(core::field("srcfile"), srcfile.toStdString());
        window.set_text(core::field("mencoder_exe"), encoder.toStdString());
        action(window, "showCommandsAction")->trigger();
        auto* dialog = window.findChild<CommandsDialog*>(QStringLiteral("commandsDialog"));
        QVERIFY(dialog != nullptr);
        // The text is not there as soon as the dialog is, so the test waits until commands() has
        // something to show, whether commands or an error.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->commands().isEmpty(), 30000);
        QCOMPARE(dialog->findChild<QPlainTextEdit*>(QStringLiteral("commandsText"))->toPlainText(), dialog->commands());

        const runner::testing::TempDir dir;
        const runner::testing::ProgramRun cli =
            runner::testing::run_cli({"commands", "-f", file.toStdString(), "--set", "srcfile=" + srcfile.toStdString(),
                                      "--set", "mencoder_exe=" + encoder.toStdString()},
                                     dir);
        // With an encoder that cannot be run kovrel-cli fails and explains itself on the error
        // output. The dialog shows that same message without the program's name, so the prefix
        // "kovrel-cli: " is cut off before comparing.
        const QString printed = QString::fromStdString(cli.exit_code == 0 ? cli.out : cli.err);
        QVERIFY(!printed.isEmpty());
        QCOMPARE(dialog->commands(), cli.exit_code == 0 ? printed : printed.mid(QStringLiteral("kovrel-cli: ").size()));

        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("copyButton")), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), dialog->commands());
        dialog->close();
    }

    // Fills in what belongs to the job and not to the way of encoding: the source with its type
    // and DVD title, the destination and the encoder's path. A preset file is a whole settings
    // file and has lines for these as well, so they survive only because loading a preset passes
    // over them, which loading a settings file does not.
    void a_preset_keeps_the_source_and_the_destination() {
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        window.set_text(core::field("mencoder_exe"), "/opt/encoder/mencoder");
        window.set_number(core::field("source_type"), 1);
        window.set_number(core::field("dvd_title"), 4);
        window.set_text(core::field("srcfile"), "/videos/holiday.mkv");
        window.set_text(core::field("destfile"), "/videos/holiday.avi");

        QMenu* presets = menu_of(window, "presetsMenu");
        // Only the first entries are compared, as many as there are shipped presets, because the
        // user's own presets are in the same menu.
        QCOMPARE(entries_of(presets).mid(0, shipped_names.size()), shipped_names);
        entry_of(presets, QStringLiteral("MPEG-4 two passes at 1000 kbps"))->trigger();
        QVERIFY(under_test.out().text().ends_with("load ok\n"));
        QCOMPARE(number_of(window, "autopass"), 1);
        QCOMPARE(number_of(window, "vbitrate"), 1000);
        QCOMPARE(number_of(window, "vbitrate_enabled"), 1);
        QCOMPARE(number_of(window, "video_codec"), core::codec::mpeg4);
        const core::EncodeSettings after = window.current_settings();
        QCOMPARE(after.srcfile, std::string("/videos/holiday.mkv"));
        QCOMPARE(after.destfile, std::string("/videos/holiday.avi"));
        QCOMPARE(after.mencoder_exe, std::string("/opt/encoder/mencoder"));
        QCOMPARE(after.source_type, 1);
        QCOMPARE(after.dvd_title, 4);
        QVERIFY(!window.refs().dvd_group->isHidden());  // the rules ran for what the preset did not change
    }

    // "save as preset ..." writes the user's preset, lists it, and asks before it replaces one.
    void the_users_own_presets() {
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        QMenu* presets = menu_of(window, "presetsMenu");
        window.set_number(core::field("vqscale"), 11);
        set_next_preset_name(QStringLiteral("mine"));
        action(window, "saveAsPresetAction")->trigger();
        const QString mine = home_->file(QStringLiteral("config/Kovrel/presets/mine.prefs"));
        QVERIFY(QFile::exists(mine));
        QVERIFY(entries_of(presets).contains(QStringLiteral("mine")));
        // Kept as the measure for the two answers below: it holds vqscale 11. After "no" the file
        // has to be the same byte for byte, and after "yes" it has to differ, since the window is
        // at 12 by then.
        const std::string first = read_file(mine);

        window.set_number(core::field("vqscale"), 12);
        set_next_preset_name(QStringLiteral("mine"));
        set_next_preset_replace_answer(false);
        action(window, "saveAsPresetAction")->trigger();
        QCOMPARE(read_file(mine), first);

        set_next_preset_name(QStringLiteral("mine"));
        set_next_preset_replace_answer(true);
        action(window, "saveAsPresetAction")->trigger();
        QVERIFY(read_file(mine) != first);

        set_next_preset_name(QStringLiteral("../../escape"));
        action(window, "saveAsPresetAction")->trigger();
        QVERIFY(under_test.out().text().ends_with("save went wrong\n"));
        QVERIFY(!QFile::exists(home_->file(QStringLiteral("escape.prefs"))));

        // The window is moved to 2 first, so the 12 can only have come from the preset. It also
        // tells the replaced preset from the first one, which held 11.
        window.set_number(core::field("vqscale"), 2);
        entry_of(presets, QStringLiteral("mine"))->trigger();
        QCOMPARE(number_of(window, "vqscale"), 12);
    }

    void shipped_presets_lie_beside_the_built_program() {
        QStringList names;
        for (const Preset& preset : presets_in(shipped_presets_folder(QStringLiteral(KOVREL_PROGRAM_FOLDER)))) {
            names << preset.name;
            // Whole settings files, as the writer makes them: 80 lines, then the formats section where one is set.
            const qsizetype lines = QString::fromStdString(read_file(preset.path)).count(QLatin1Char('\n'));
            QVERIFY2(lines == core::field_count || lines == core::field_count + 1 + core::formats_field_count,
                     qPrintable(preset.name));
        }
        QCOMPARE(names, shipped_names);
    }

    // Installs the build tree into a temporary folder and looks for the presets from the bin
    // folder there, as the installed program would from its own place. It needs a finished build
    // in KOVREL_BUILD_DIR, since cmake --install copies and does not build. If it fails, its error
    // output becomes the test's message.
    void shipped_presets_are_installed() {
        const runner::testing::TempDir prefix;
        const runner::testing::ProgramRun install = runner::testing::run_program(
            {"/usr/bin/cmake", "--install", KOVREL_BUILD_DIR, "--prefix", prefix.path()}, prefix);
        QVERIFY2(install.exit_code == 0, install.err.c_str());
        QStringList names;
        for (const Preset& preset : presets_in(shipped_presets_folder(QString::fromStdString(prefix.file("bin"))))) {
            names << preset.name;
        }
        QCOMPARE(names, shipped_names);
    }

    // The program's own version is in the dialog at once, but the encoder's has to be asked of the
    // encoder, so its label is waited for. The first half needs an installed MEncoder; the second
    // names a path where there is none and expects the label to say so.
    void about_names_both_versions() {
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        action(window, "aboutAction")->trigger();
        auto* dialog = window.findChild<QDialog*>(QStringLiteral("aboutDialog"));
        QVERIFY(dialog != nullptr);
        QVERIFY(
            dialog->findChild<QLabel*>(QStringLiteral("aboutText"))->text().contains(QLatin1String(KOVREL_VERSION)));
        auto* encoder = dialog->findChild<QLabel*>(QStringLiteral("encoderVersionText"));
        QTRY_VERIFY_WITH_TIMEOUT(encoder->text().startsWith(QLatin1String("encoder: MEncoder ")), 30000);
        // The dialog deletes itself some time after it is closed, and the QPointer turns null when
        // that has happened. Without the wait the next search for "aboutDialog" could find the old
        // dialog, with the old encoder's version in it.
        const QPointer<QDialog> first(dialog);
        dialog->close();
        QTRY_VERIFY(first.isNull());

        window.set_text(core::field("mencoder_exe"), "/nowhere/mencoder");
        action(window, "aboutAction")->trigger();
        encoder = window.findChild<QDialog*>(QStringLiteral("aboutDialog"))
                      ->findChild<QLabel*>(QStringLiteral("encoderVersionText"));
        QTRY_COMPARE_WITH_TIMEOUT(encoder->text(), QStringLiteral("encoder: /nowhere/mencoder cannot be run"), 30000);
    }
};

}  // namespace kovrel::ui::testing

// The generated main makes the QApplication that widgets need before it runs the tests. The moc
// file is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(kovrel::ui::testing::MenusTest)
#include "menus_test.moc"
