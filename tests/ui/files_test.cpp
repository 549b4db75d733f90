// Files and the window offscreen: the requesters' filters and start folders, files dropped on the window, the
// destination a picked source suggests, and the line of what the source holds.
#include <signal.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <cerrno>
#include <memory>
#include <optional>

#include "core/field_table.h"
#include "tests/support/scoped_env.h"
#include "tests/ui/gestures.h"
#include "tests/ui/window_fixture.h"
#include "ui/gadgets.h"
#include "ui/outcome_bar.h"
#include "ui/source_info.h"

namespace kovrel::ui::testing {
namespace {

// Drives the main window through its requester buttons, drag and drop and the ffprobe reader, with
// dialogs answered by code instead of by a user. Most tests build a fresh window, act on it
// through a click, a drop or typed keys, then read the outcome from fields, the outcome bar or the
// source line. One temporary home and two generated clips are shared by the whole run, so files
// made by one test remain for later ones unless removed. Reads by ffprobe run beside the test and
// are waited for with the QTRY macros, while a wrapper script holds back chosen files to fix the
// order of answers.
QPushButton* button(MainWindow& window, const char* name) {
    return window.findChild<QPushButton*>(QLatin1String(name));
}

// Reads a field by its table name and converts it to QString, so tests can compare it with paths
// built by Qt.
QString field_text(const MainWindow& window, std::string_view name) {
    return to_qstring(window.text(core::field(name)));
}

// Clicks a requester's button and returns what its dialog would have been asked; the dialog answers `answer`.
RequesterQuestion ask(MainWindow& window, const char* button_name, const QString& answer = QString()) {
    RequesterQuestion asked;
    // The lambda writes into the local `asked` by reference, so the question must be put while
    // this function still runs. It is, because the simulated click below returns only after the
    // button's handler has. A null `answer`, the default, stands for a cancelled dialog.
    set_next_requester_answer([&asked, answer](const RequesterQuestion& question) {
        asked = question;
        return answer;
    });
    QTest::mouseClick(button(window, button_name), Qt::LeftButton);
    return asked;
}

void write_file(const QString& path, const QByteArray& contents = "not really a video\n") {
    QFile file(path);
    // QVERIFY expands to a plain return on failure, so this helper has to stay void. An existing
    // file is emptied first, so a rewrite leaves nothing of the older contents behind.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

// Waits until the process `pid` is gone and its end has been collected (and reported) by Qt.
bool gone(pid_t pid) {
    // Signal 0 delivers nothing and only asks whether the process exists. A child that has exited
    // but has not been collected still exists for kill, so ESRCH appears only after Qt has reaped
    // it. This is a single look; callers repeat it through QTRY_VERIFY.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

pid_t read_pid(const QString& path) {
    QFile file(path);
    // A missing file, or one the shell has created but not yet written, gives 0. Callers therefore
    // wait for a value above 0 before they use the id.
    return file.open(QIODevice::ReadOnly) ? static_cast<pid_t>(file.readAll().trimmed().toInt()) : 0;
}

}  // namespace

// QtTest runs the private slots in order: initTestCase once, init before every test and every data
// row, and a slot ending in `_data` to fill the rows of its namesake. The home, both clips and the
// ffprobe path are set once and then only read, so a test that needs some file absent has to
// remove it itself.
class FilesTest : public QObject {
    Q_OBJECT

  private:
    // Created in initTestCase, not with the object, and kept until the test object goes, since
    // every path used below lies in it.
    std::unique_ptr<TemporaryHome> home_;
    QString clip_;        // 2 s, 160x120
    QString large_clip_;  // 1 s, 320x240
    // Looked up before any test changes PATH. The wrapper script calls it by this full path; by
    // name alone it would find itself again.
    QString ffprobe_;     // the real one

    // Only the path: the folder is removed before each test, and a test that wants it has to
    // create it.
    QString videos() const { return home_->file(QStringLiteral("Videos")); }

    // An ffprobe first on PATH that reads a file named "slow..." only once "release" is there, and writes its
    // process id to "slow.pid" first; every other file it reads at once.
    QString install_slow_probe() const {
        const QString bin = home_->file(QStringLiteral("slow-bin"));
        QDir().mkpath(bin);
        const QString script = bin + QStringLiteral("/ffprobe");
        QFile file(script);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QStringLiteral("#!/bin/sh\n"
                                  "for a; do last=$a; done\n"
                                  "case ${last##*/} in slow*)\n"
                                  "  echo $$ > '%1'\n"
                                  "  while [ ! -e '%2' ]; do sleep 0.05; done ;;\n"
                                  "esac\n"
                                  "exec '%3' \"$@\"\n")
                       .arg(home_->file(QStringLiteral("slow.pid")), home_->file(QStringLiteral("release")), ffprobe_)
                       .toUtf8());
        // Closing flushes the script to disk before anything can run it.
        file.close();
        // Without the execute bit the search along PATH would pass over this file and take the
        // next ffprobe.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return bin;
    }

  private slots:
    void initTestCase() {
        // The home comes first, since the clip paths below are built from it.
        home_ = std::make_unique<TemporaryHome>();
        ffprobe_ = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
        // A failure here stops the whole run, as nearly every later check on the source line needs
        // a real ffprobe.
        QVERIFY(!ffprobe_.isEmpty());
        clip_ = home_->file(QStringLiteral("clip.mkv"));
        // The name starts with "slow" so that the wrapper script holds this clip back, and it
        // differs from clip.mkv in size and length so that the two answers can be told apart.
        large_clip_ = home_->file(QStringLiteral("slow clip.avi"));
        // execute returns a negative value when the program cannot start or crashes, so comparing
        // with 0 catches those as well as a failing exit code.
        QCOMPARE(QProcess::execute(QStringLiteral(KOVREL_MAKE_CLIP), {clip_, QStringLiteral("2")}), 0);
        QCOMPARE(QProcess::execute(QStringLiteral(KOVREL_MAKE_CLIP),
                                   {large_clip_, QStringLiteral("1"), QStringLiteral("320x240")}),
                 0);
    }

    // Removes what a former test may have left that changes a window's start: the settings file,
    // the kept Folders group and the videos folder. The start folder test counts on this, as it
    // first expects the home and only later the videos.
    void init() {
        QFile::remove(home_->default_settings_file());
        QSettings(QStringLiteral("Kovrel"), QStringLiteral("Kovrel")).remove(QStringLiteral("Folders"));
        QDir(videos()).removeRecursively();
    }

    // The source may be any video the encoder reads; the destination is what Kovrel writes, AVI only.
    void requesters_offer_the_filters_of_their_kind_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("first_filter");
        QTest::addColumn<int>("filters");
        QTest::addColumn<QStringList>("offered");  // name patterns of the first filter
        QTest::addColumn<QStringList>("not_offered");
        // The offered patterns are looked up with their case, so the two in capitals must stand in
        // the filter just so, beside the small ones.
        const QStringList read = {"*.avi", "*.mkv", "*.mp4", "*.mpg", "*.vob", "*.MOV", "*.MTS"};
        // Only the start of this filter's text is compared, since a long list of patterns follows;
        // the patterns themselves are checked through the next column.
        QTest::newRow("the source") << "srcfileButton"
                                    << "Video files (" << 2 << read << QStringList();
        QTest::newRow("the destination") << "destfileButton"
                                         << "AVI files (*.avi)" << 2 << QStringList{"*.avi"}
                                         << QStringList{"*.mp4", "*.mkv", "*.mov"};
        // With a single filter the first and the last are the same entry, so both checks in the
        // test fall on "All files (*)".
        QTest::newRow("the encoder program") << "mencoderExeButton"
                                             << "All files (*)" << 1 << QStringList() << QStringList();
        QTest::newRow("save as ...") << "saveButton"
                                     << "Settings files (*.prefs)" << 2 << QStringList() << QStringList();
        QTest::newRow("load ...") << "loadButton"
                                  << "Settings files (*.prefs)" << 2 << QStringList() << QStringList();
    }

    void requesters_offer_the_filters_of_their_kind() {
        QFETCH(QString, button);
        QFETCH(QString, first_filter);
        QFETCH(int, filters);
        QFETCH(QStringList, offered);
        QFETCH(QStringList, not_offered);
        WindowUnderTest under_test;
        const RequesterQuestion asked = ask(under_test.window(), qPrintable(button));
        QCOMPARE(asked.filters.size(), filters);
        QVERIFY2(asked.filters.first().startsWith(first_filter), qPrintable(asked.filters.first()));
        QCOMPARE(asked.filters.last(), QStringLiteral("All files (*)"));
        // Splitting at blanks and brackets turns "AVI files (*.avi)" into "AVI", "files", an empty
        // piece, "*.avi" and another empty piece. Patterns are then compared whole, so no pattern
        // can match as a part of another.
        const QStringList patterns = asked.filters.first().split(QRegularExpression(QStringLiteral("[ ()]")));
        for (const QString& pattern : offered) {
            QVERIFY2(patterns.contains(pattern), qPrintable(pattern));
        }
        for (const QString& pattern : not_offered) {
            // Case is ignored here, unlike above, so that a "*.MP4" would also count as offered.
            QVERIFY2(!patterns.contains(pattern, Qt::CaseInsensitive), qPrintable(pattern));
        }
    }

    // With nothing kept, the videos folder (or home without one); then the folder a file of that kind was last
    // picked in, each kind its own; a kept folder that is gone counts for nothing.
    void requesters_start_in_the_last_folder_of_their_kind() {
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        // init has removed the videos folder, so the home is the fallback at this point.
        QCOMPARE(ask(window, "srcfileButton").start, home_->path());
        QDir().mkpath(videos());
        // The same window gives another answer once the folder exists: the start is worked out for
        // each dialog, not once when the window is built.
        QCOMPARE(ask(window, "srcfileButton").start, videos());
        QCOMPARE(ask(window, "loadButton").start, videos());
        QCOMPARE(ask(window, "mencoderExeButton").start, home_->path());  // no program lives among the videos

        const QString films = home_->file(QStringLiteral("films"));
        const QString presets = home_->file(QStringLiteral("presets"));
        QDir().mkpath(films);
        QDir().mkpath(presets);
        // Only the folder has to exist. Neither a.mkv nor missing.prefs is ever written, yet the
        // folders they were picked in are remembered, even though there is no settings file to
        // load.
        ask(window, "srcfileButton", films + QStringLiteral("/a.mkv"));
        ask(window, "loadButton", presets + QStringLiteral("/missing.prefs"));
        // The picks left full paths in these fields, and a full path would open the dialog on
        // itself. Plain values bring the remembered folder back into play.
        window.set_text(core::field("srcfile"), "srcfile");
        window.set_text(core::field("load_path"), "");
        QCOMPARE(ask(window, "srcfileButton").start, films);
        QCOMPARE(ask(window, "loadButton").start, presets);
        // Saving was never used here, so this start comes from the load: the two share one kind,
        // while the encoder program below keeps its own.
        QCOMPARE(ask(window, "saveButton").start, presets);
        QCOMPARE(ask(window, "mencoderExeButton").start, home_->path());

        // kept for the next start
        QDir(films).removeRecursively();
        // A second window has to take its folders from what was stored. The films folder is gone
        // by now, so the source falls back to the videos, while the presets folder is still there
        // and is used.
        WindowUnderTest next;
        QCOMPARE(ask(next.window(), "srcfileButton").start, videos());
        QCOMPARE(ask(next.window(), "loadButton").start, presets);
    }

    // A field that names a full path opens the dialog on that file.
    void requester_opens_on_the_file_its_field_names() {
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        const QString mine = home_->file(QStringLiteral("mine.avi"));
        window.set_text(core::field("destfile"), mine.toStdString());
        // mine.avi is never created: a name in an existing folder is enough, as suits a
        // destination yet to be written.
        QCOMPARE(ask(window, "destfileButton").start, mine);
        // Here the folder itself is missing, so the path is passed over. The home is expected and
        // not the videos, because init removed that folder and this test does not make it.
        window.set_text(core::field("destfile"), home_->file(QStringLiteral("no such folder/x.avi")).toStdString());
        QCOMPARE(ask(window, "destfileButton").start, home_->path());
    }

    // Dropped anywhere on the window, a text field too, a video becomes the source; it is read, never taken as
    // moved, which would have the file manager delete it.
    void dropped_video_becomes_the_source_data() {
        // `over` is the object name of the widget under the drop. `with_text` asks for text beside
        // the file list, which a line edit would by itself accept and insert.
        QTest::addColumn<QString>("over");
        QTest::addColumn<bool>("with_text");
        QTest::addColumn<bool>("shift");  // the user asks for a move
        QTest::newRow("the window's pages") << "mainRegister" << false << false;
        QTest::newRow("the destination field") << "destfileString" << true << false;
        QTest::newRow("the encoder field") << "mencoderExeString" << true << false;
        QTest::newRow("a move asked for") << "mainRegister" << false << true;
    }

    void dropped_video_becomes_the_source() {
        QFETCH(QString, over);
        QFETCH(bool, with_text);
        QFETCH(bool, shift);
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        // Starting from a DVD makes the switch to a video file visible in the checks below.
        window.set_number(core::field("source_type"), core::source::dvd);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString encoder_before = field_text(window, "mencoder_exe");
        const std::unique_ptr<QMimeData> data = files_data({clip_}, with_text);
        const Qt::DropAction taken =
            drop_at(window, centre_of(window, window.findChild<QWidget*>(over)), *data,
                    Qt::MoveAction | Qt::CopyAction | Qt::LinkAction, shift ? Qt::ShiftModifier : Qt::NoModifier);
        // Copy is expected even when Shift is held and a move is on offer. A source that is told
        // "move" may remove its file afterwards.
        QCOMPARE(taken, Qt::CopyAction);
        QCOMPARE(window.number(core::field("source_type")), core::source::video_file);
        QCOMPARE(field_text(window, "srcfile"), clip_);
        QVERIFY(!window.refs().srcfile_group->isHidden());
        // A drop suggests a destination as a pick does, clip.mkv giving clip.avi. For the row that
        // drops on the destination field this also shows that the field did not take the dropped
        // text.
        QCOMPARE(field_text(window, "destfile"), home_->file(QStringLiteral("clip.avi")));
        // For the row over the encoder field this shows that the path was not inserted there.
        QCOMPARE(field_text(window, "mencoder_exe"), encoder_before);
        QCOMPARE(window.refs().main_register->currentIndex(), 0);
        // The line comes from an ffprobe run that ends some time after the drop, hence the
        // repeated check.
        QTRY_VERIFY(!window.refs().source_info_text->isHidden());
    }

    // A settings file dropped loads as "load ..." does, with the same messages.
    void dropped_settings_file_loads() {
        const QString file = home_->file(QStringLiteral("dropped.prefs"));
        core::EncodeSettings settings;
        settings.destfile = "from the dropped file.avi";
        settings.video_codec = core::codec::msmpeg4;
        write_settings_file(file, settings);
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Clears what the start of the window may have printed, so that the comparison below sees
        // the drop's messages alone.
        under_test.out().clear();
        // The data names the file and does not hold its contents, so the same object serves again
        // for the second drop, after the file has been rewritten.
        const std::unique_ptr<QMimeData> data = files_data({file}, true);
        QCOMPARE(drop_at(window, centre_of(window, window.refs().gadget("srcfile")), *data, Qt::CopyAction),
                 Qt::CopyAction);
        QCOMPARE(under_test.out().text(), std::string("load ok\n"));
        QCOMPARE(field_text(window, "destfile"), QStringLiteral("from the dropped file.avi"));
        QCOMPARE(window.number(core::field("video_codec")), core::codec::msmpeg4);
        // The loaded codec must also reach the gadgets: the group for lavc settings is open for
        // msmpeg4.
        QVERIFY(window.refs().lavc_group->isEnabled());

        // Written this way the same file no longer loads, and both messages are expected, in this
        // order. The outcome bar shows only the last one.
        write_settings_file(file, settings, 40);
        under_test.out().clear();
        QCOMPARE(drop_at(window, centre_of(window, window.refs().main_register), *data, Qt::CopyAction),
                 Qt::CopyAction);
        QCOMPARE(under_test.out().text(), std::string("bad file\nload went wrong\n"));
        QCOMPARE(window.refs().outcome_bar->text(), QStringLiteral("load went wrong"));
    }

    // Each row breaks one condition for a drop: the kind of file, the number of files, being a
    // file at all, being there, an offered copy, and no running job. The files are made here,
    // before the rows run, and init removes none of them.
    void drops_the_window_refuses_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("actions");
        QTest::addColumn<bool>("busy");
        write_file(home_->file(QStringLiteral("notes.txt")));
        write_file(home_->file(QStringLiteral("other.mkv")));
        // A folder with a video's ending: the name alone must not be enough.
        QDir().mkpath(home_->file(QStringLiteral("folder.avi")));
        const QString clip = home_->file(QStringLiteral("clip.mkv"));
        QTest::newRow("a text file") << QStringList{home_->file(QStringLiteral("notes.txt"))} << int(Qt::CopyAction)
                                     << false;
        QTest::newRow("two videos") << QStringList{clip, home_->file(QStringLiteral("other.mkv"))}
                                    << int(Qt::CopyAction) << false;
        QTest::newRow("a folder") << QStringList{home_->file(QStringLiteral("folder.avi"))} << int(Qt::CopyAction)
                                  << false;
        QTest::newRow("a file that is not there")
            << QStringList{home_->file(QStringLiteral("gone.avi"))} << int(Qt::CopyAction) << false;
        // The clip itself is a good one here. Since the window only ever copies, an offer without
        // a copy leaves it nothing to accept.
        QTest::newRow("a move only") << QStringList{clip} << int(Qt::MoveAction) << false;
        QTest::newRow("while a job runs") << QStringList{clip} << int(Qt::CopyAction) << true;
    }

    // Nothing changes, and the text field under the drop does not take the file's name either.
    void drops_the_window_refuses() {
        QFETCH(QStringList, files);
        QFETCH(int, actions);
        QFETCH(bool, busy);
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget* over = window.refs().gadget("destfile");
        // Taken before the busy page goes up, so that the row with a job drops at the spot where
        // the destination field was laid out.
        const QPoint at = centre_of(window, over);
        if (busy) {
            window.show_busy_page();
        }
        // Read after the page has changed, so that only effects of the drop can show up as a
        // difference.
        const core::EncodeSettings before = window.current_settings();
        under_test.out().clear();
        const std::unique_ptr<QMimeData> data = files_data(files, true);
        // IgnoreAction tells the source of the drag that nothing was taken.
        QCOMPARE(drop_at(window, at, *data, Qt::DropActions(actions)), Qt::IgnoreAction);
        const core::EncodeSettings after = window.current_settings();
        QCOMPARE(to_qstring(after.srcfile), to_qstring(before.srcfile));
        QCOMPARE(to_qstring(after.destfile), to_qstring(before.destfile));
        QCOMPARE(after.source_type, before.source_type);
        // These refusals are silent, unlike that of a path too long for its field.
        QCOMPARE(under_test.out().text(), std::string());
    }

    // Cut to fit its field, the path would name another file: it is refused and said why, and nothing changes.
    void dropped_video_too_long_for_its_field_is_refused() {
        // Two nested folders are used because common file systems limit a single name to 255
        // bytes. The two names with the slash between them make 501 bytes, and "/clip.mkv" adds 9,
        // so the path is over 510 bytes whatever the length of the home's own path.
        QString folder = home_->file(QString(250, QLatin1Char('d')));
        folder += QLatin1Char('/') + QString(250, QLatin1Char('e'));
        QVERIFY(QDir().mkpath(folder));
        const QString video = folder + QStringLiteral("/clip.mkv");
        write_file(video);
        // The limit counts bytes of the encoded file name, not characters, so the length is taken
        // after encoding. The check that follows guards the test itself: if the field grew, the
        // path might fit and nothing would be tested.
        const qsizetype bytes = QFile::encodeName(video).size();
        QVERIFY(bytes > core::field("srcfile").max_bytes);
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        window.set_number(core::field("source_type"), core::source::dvd);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const core::EncodeSettings before = window.current_settings();
        under_test.out().clear();
        const std::unique_ptr<QMimeData> data = files_data({video}, false);
        drop_at(window, centre_of(window, window.refs().main_register), *data, Qt::CopyAction);
        // Compares the settings as a whole, so a source type switched to video file before the
        // refusal would be noticed too.
        QVERIFY(window.current_settings() == before);
        // The printed line ends in a newline and the outcome bar's does not, hence the trimmed()
        // below.
        const std::string told = "the path is too long (" + std::to_string(bytes) + " bytes, at most 501)\n";
        QCOMPARE(under_test.out().text(), told);
        QCOMPARE(window.refs().outcome_bar->text(), to_qstring(told).trimmed());
    }

    // The picked files need not exist, as only their names count for the suggestion.
    void picked_source_suggests_the_destination_data() {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("suggested");
        const QString films = home_->file(QStringLiteral("films"));
        QTest::newRow("the built-in destfile") << "destfile" << films + "/holiday.mkv" << films + "/holiday.avi";
        QTest::newRow("an empty destination") << "" << films + "/holiday.mp4" << films + "/holiday.avi";
        // Only the last ending is replaced: "a.b.c.vob" keeps "a.b.c".
        QTest::newRow("a name with dots") << "destfile" << films + "/a.b.c.vob" << films + "/a.b.c.avi";
        // Replacing the ending would give back the source's own path, and the job would write over
        // what it reads; "-encoded" keeps the two apart.
        QTest::newRow("an avi source") << "destfile" << films + "/holiday.avi" << films + "/holiday-encoded.avi";
        // Neither empty nor the built-in name, so it counts as the user's and stays.
        QTest::newRow("a destination of the user's") << "/mine/out.avi" << films + "/holiday.mkv"
                                                     << "/mine/out.avi";
    }

    void picked_source_suggests_the_destination() {
        QFETCH(QString, destination);
        QFETCH(QString, source);
        QFETCH(QString, suggested);
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        // Set before the pick, because the pick decides from what the destination holds at that
        // moment.
        window.set_text(core::field("destfile"), destination.toStdString());
        ask(window, "srcfileButton", source);
        QCOMPARE(field_text(window, "srcfile"), source);
        QCOMPARE(field_text(window, "destfile"), suggested);
    }

    // A suggestion follows the next pick; once the user has typed a name of their own in the destination, picks
    // leave it alone.
    void suggestion_follows_picks_until_the_user_types() {
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        ask(window, "srcfileButton", QStringLiteral("/films/first.mkv"));
        QCOMPARE(field_text(window, "destfile"), QStringLiteral("/films/first.avi"));
        ask(window, "srcfileButton", QStringLiteral("/films/second.mkv"));
        // The field is no longer empty or built-in, yet it is replaced, since what it holds is the
        // earlier suggestion.
        QCOMPARE(field_text(window, "destfile"), QStringLiteral("/films/second.avi"));
        auto* destination = qobject_cast<QLineEdit*>(window.refs().gadget("destfile"));
        destination->setFocus();
        // End drops any selection and puts the cursor behind the text. Four backspaces then take
        // off ".avi", and the typed "-cut.avi" makes "/films/second-cut.avi". Real keys are sent
        // because typing is what marks the name as the user's.
        QTest::keyClick(destination, Qt::Key_End);
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(destination, Qt::Key_Backspace);
        }
        QTest::keyClicks(destination, QStringLiteral("-cut.avi"));
        ask(window, "srcfileButton", QStringLiteral("/films/third.mkv"));
        QCOMPARE(field_text(window, "destfile"), QStringLiteral("/films/second-cut.avi"));
        // a cancelled pick changes nothing
        window.set_text(core::field("destfile"), "destfile");
        // The null answer is a cancelled dialog. The destination was just set back to the built-in
        // name, which a real pick would have replaced, so a pick wrongly carried out would show in
        // both fields.
        ask(window, "srcfileButton", QString());
        QCOMPARE(field_text(window, "srcfile"), QStringLiteral("/films/third.mkv"));
        QCOMPARE(field_text(window, "destfile"), QStringLiteral("destfile"));
    }

    // A destination loaded from a settings file is the user's too.
    void loaded_destination_is_kept() {
        const QString file = home_->file(QStringLiteral("kept.prefs"));
        core::EncodeSettings settings;
        // The same text that picking first.mkv suggests. Comparing the field with the last
        // suggestion would not tell the two apart, so the load itself has to make the name the
        // user's.
        settings.destfile = "/films/first.avi";
        write_settings_file(file, settings);
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        ask(window, "srcfileButton", QStringLiteral("/films/first.mkv"));
        ask(window, "loadButton", file);
        ask(window, "srcfileButton", QStringLiteral("/films/second.mkv"));
        QCOMPARE(field_text(window, "destfile"), QStringLiteral("/films/first.avi"));
    }

    void source_info_line_for_a_real_clip() {
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        QLabel* info = window.refs().source_info_text;
        QVERIFY(info->isHidden());
        ask(window, "srcfileButton", clip_);
        // Retried until ffprobe has answered, as the pick returns before that. The length of 2 s
        // is shown as 0:02.
        QTRY_COMPARE(info->text(), QStringLiteral("0:02 · 160x120 · 25 fps · video mpeg4 · audio pcm_s16le"));
        QVERIFY(!info->isHidden());
        QVERIFY(info->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
        QVERIFY(!info->accessibleName().isEmpty());
        // a source typed over is no longer the file the line tells of
        auto* source = qobject_cast<QLineEdit*>(window.refs().gadget("srcfile"));
        // One deleted character is enough to change the path. The line must be hidden at once, so
        // the check is not repeated.
        source->setFocus();
        QTest::keyClick(source, Qt::Key_Backspace);
        QVERIFY(info->isHidden());
        // a file ffprobe cannot read has no line
        const QString not_video = home_->file(QStringLiteral("text.avi"));
        write_file(not_video);
        ask(window, "srcfileButton", not_video);
        // Waits for the read to end first. Otherwise the line would be found hidden merely because
        // no answer had come yet.
        QTRY_VERIFY(window.findChildren<QProcess*>().isEmpty());
        QVERIFY(info->isHidden());
    }

    // The answer for an earlier pick that comes after a later one is not shown.
    void stale_answer_is_dropped() {
        // Puts the wrapper ahead of the real ffprobe until the end of this test, when the guard
        // goes out of scope. It is set before the window is built and any read is started.
        const test_support::ScopedEnv path(
            "PATH", (install_slow_probe() + QStringLiteral(":") + qEnvironmentVariable("PATH")).toStdString());
        // Leftovers of another test would spoil this one: an old "release" lets the slow read
        // through at once, and an old "slow.pid" passes for the new process.
        QFile::remove(home_->file(QStringLiteral("release")));
        QFile::remove(home_->file(QStringLiteral("slow.pid")));
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        QLabel* info = window.refs().source_info_text;
        ask(window, "srcfileButton", large_clip_);
        // Makes sure the first read is under way and held back before the second pick, or the
        // answers might not overlap at all.
        QTRY_VERIFY(read_pid(home_->file(QStringLiteral("slow.pid"))) > 0);
        const pid_t slow = read_pid(home_->file(QStringLiteral("slow.pid")));
        ask(window, "srcfileButton", clip_);
        QTRY_COMPARE(info->text(), QStringLiteral("0:02 · 160x120 · 25 fps · video mpeg4 · audio pcm_s16le"));
        // Lets the held read go on in case it is still waiting, so that its late answer would
        // arrive now if the window still took one.
        write_file(home_->file(QStringLiteral("release")));
        QTRY_VERIFY(gone(slow));
        // With no process object left, no answer is outstanding, so the last comparison is final.
        // A stale answer would have changed the line to 320x240.
        QTRY_VERIFY(window.findChildren<QProcess*>().isEmpty());
        QCOMPARE(info->text(), QStringLiteral("0:02 · 160x120 · 25 fps · video mpeg4 · audio pcm_s16le"));
    }

    // Without ffprobe there is no line, and nothing is started.
    void no_line_without_ffprobe() {
        const QString empty = home_->file(QStringLiteral("empty-bin"));
        QDir().mkpath(empty);
        // The empty folder replaces PATH altogether, so that no ffprobe can be found. The clip was
        // made earlier and needs no program here.
        const test_support::ScopedEnv path("PATH", empty.toStdString());
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        ask(window, "srcfileButton", clip_);
        // Checked right after the pick, before events run, so that a process that was started and
        // quickly failed could not slip by.
        QVERIFY(window.findChildren<QProcess*>().isEmpty());
        QCoreApplication::processEvents();
        QVERIFY(window.refs().source_info_text->isHidden());
        QCOMPARE(window.refs().source_info_text->text(), QString());
    }

    // The same with the reader alone: a later file's read drops the earlier one's answer.
    void reader_drops_the_earlier_answer() {
        const test_support::ScopedEnv path(
            "PATH", (install_slow_probe() + QStringLiteral(":") + qEnvironmentVariable("PATH")).toStdString());
        QFile::remove(home_->file(QStringLiteral("release")));
        QFile::remove(home_->file(QStringLiteral("slow.pid")));
        SourceInfo source_info;
        // Connected before the first read so that no answer can go uncounted.
        QSignalSpy described(&source_info, &SourceInfo::described);
        source_info.describe(large_clip_);
        QTRY_VERIFY(read_pid(home_->file(QStringLiteral("slow.pid"))) > 0);
        const pid_t slow = read_pid(home_->file(QStringLiteral("slow.pid")));
        source_info.describe(clip_);
        // The second clip's answer arrives while the first read is still held.
        QTRY_COMPARE(described.count(), 1);
        write_file(home_->file(QStringLiteral("release")));
        QTRY_VERIFY(gone(slow));
        QTRY_VERIFY(source_info.findChildren<QProcess*>().isEmpty());
        // Still one after the earlier process has ended, and the size checked next, 160x120 and
        // not 320x240, shows which file it was for.
        QCOMPARE(described.count(), 1);
        QVERIFY(described.first().first().toString().contains(QLatin1String("160x120")));
    }

    // A read that does not end in time is ended, and tells nothing.
    void probe_past_its_time_limit_is_ended() {
        const test_support::ScopedEnv path(
            "PATH", (install_slow_probe() + QStringLiteral(":") + qEnvironmentVariable("PATH")).toStdString());
        QFile::remove(home_->file(QStringLiteral("release")));
        QFile::remove(home_->file(QStringLiteral("slow.pid")));
        // A short limit of 200 keeps the test quick. "release" is never written here, so the
        // script would wait for ever and only the reader can end it.
        SourceInfo source_info(nullptr, 200);
        QSignalSpy described(&source_info, &SourceInfo::described);
        source_info.describe(large_clip_);
        QTRY_VERIFY(read_pid(home_->file(QStringLiteral("slow.pid"))) > 0);
        QTRY_VERIFY(gone(read_pid(home_->file(QStringLiteral("slow.pid")))));
        // The reader must also let go of its process object, not only end the program.
        QTRY_VERIFY(source_info.findChildren<QProcess*>().isEmpty());
        QCOMPARE(described.count(), 0);
    }

    // These rows feed ffprobe's JSON straight to the function that builds the line, so that
    // streams the generated clips lack can be tested without files.
    void source_line_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("line");
        // The raw string needs the delimiter x because `5.1(side)"` contains the bracket and quote
        // that would end a plain one. 3725.4 s is 3600 + 120 + 5, shown as 1:02:05 with the
        // fraction dropped, and 30000/1001 gives 29.97. The language "und" is left out.
        QTest::newRow("NTSC with two audio streams, numbered as the sound track counts them")
            << QByteArray(R"x({"streams":[{"codec_name":"mpeg2video","codec_type":"video","width":720,"height":480,
                "avg_frame_rate":"30000/1001"},{"codec_name":"ac3","codec_type":"audio","channel_layout":"5.1(side)",
                "tags":{"language":"eng"}},{"codec_name":"mp2","codec_type":"audio","channel_layout":"stereo",
                "tags":{"language":"und"}}],"format":{"duration":"3725.4"}})x")
            << "1:02:05 · 720x480 · 29.97 fps · video mpeg2video · audio 1: ac3 5.1(side) eng · audio 2: mp2 stereo";
        // A number appears only when there are several streams of a kind, so the lone audio stream
        // has none. There is no "format" here, and so no length in the line.
        QTest::newRow("subtitle tracks numbered as the subtitle track counts them")
            << QByteArray(R"({"streams":[{"codec_name":"h264","codec_type":"video","width":64,"height":48},
                {"codec_name":"aac","codec_type":"audio","channel_layout":"stereo"},
                {"codec_name":"subrip","codec_type":"subtitle","tags":{"language":"fra"}},
                {"codec_name":"dvd_subtitle","codec_type":"subtitle"}]})")
            << "64x48 · video h264 · audio aac · subtitles 1: subrip fra · subtitles 2: dvd_subtitle";
        QTest::newRow("audio only, no duration")
            << QByteArray(R"({"streams":[{"codec_name":"mp3","codec_type":"audio"}],"format":{}})") << "audio mp3";
        // ffprobe writes 0/0 and N/A for what it does not know. Both parts are left out, and 0/0
        // must not lead to a division.
        QTest::newRow("an unknown frame rate")
            << QByteArray(R"({"streams":[{"codec_name":"h264","codec_type":"video","width":64,"height":48,
                "avg_frame_rate":"0/0"}],"format":{"duration":"N/A"}})")
            << "64x48 · video h264";
        // Subtitles alone make no line, although beside a video they are listed.
        QTest::newRow("subtitles only") << QByteArray(
                                               R"({"streams":[{"codec_name":"subrip","codec_type":"subtitle"}]})")
                                        << "";
        QTest::newRow("not JSON") << QByteArray("Invalid data found when processing input") << "";
    }

    void source_line() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, line);
        // The qualifier is needed: inside this class the plain name would find the test slot and
        // not the function.
        QCOMPARE(ui::source_line(answer), line);
    }
};

}  // namespace kovrel::ui::testing

// Supplies main with an application object and runs the slots. The class is declared in a source
// file, so its moc output has to be included after it.
QTEST_MAIN(kovrel::ui::testing::FilesTest)
#include "files_test.moc"
