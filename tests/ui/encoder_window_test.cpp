// Jobs with the real mencoder through the window and its main loop, offscreen, on clips that ffmpeg makes at
// test time: a newcomer's first job, a three-pass job, and a job split into chunks.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <memory>
#include <thread>

#include "core/passes.h"
#include "tests/ui/gestures.h"
#include "tests/ui/window_fixture.h"
#include "ui/application.h"
#include "ui/commands_dialog.h"
#include "ui/job_progress.h"
#include "ui/outcome_bar.h"

namespace kovrel::ui::testing {
namespace {}  // namespace

// Runs whole encoding jobs from the main window and checks what they leave on disk and what the
// window says. Each test makes a clip, sets the job up through the window, starts it by key or
// button and then runs the event loop until outcome_reported comes. The MainLoop and the spies are
// made before the start, so that no signal is missed. The output is judged from outside by ffprobe
// as well as by the outcome line. The tests share one temporary home, so files and kept choices
// can pass from one to the next.
class EncoderWindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TemporaryHome> home_;

  private slots:
    void initTestCase() { home_ = std::make_unique<TemporaryHome>(); }

    // On a first start, without typing a path: a video dropped on the window, a shipped preset, Ctrl+Return; the
    // file is next to the source, named after it.
    void newcomers_first_job_leaves_the_file_next_to_the_source() {
        // Folder and file name both hold a space, so a path split at spaces on its way to the
        // encoder or to ffprobe would fail the test.
        const QString folder = home_->file(QStringLiteral("holiday films"));
        QVERIFY(QDir().mkpath(folder));
        const QString clip = folder + QStringLiteral("/beach day.mkv");
        const QString made = run_tool(QStringLiteral(KOVREL_MAKE_CLIP), {clip, QStringLiteral("2")});
        QVERIFY2(!made.startsWith(QLatin1String("failed")), qPrintable(made));
        // Slots run in the order they are declared and share the home, so this test stays first: a
        // settings file left by another one would fail the check.
        QVERIFY(!QFile::exists(home_->default_settings_file()));

        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        MainLoop loop(under_test.context());
        QSignalSpy outcomes(&window, &MainWindow::outcome_reported);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const std::unique_ptr<QMimeData> dropped = files_data({clip}, true);
        // The drag offers copy and move, and the window must answer copy: after an accepted move
        // the program that started the drag may delete its file, here the user's video.
        QCOMPARE(
            drop_at(window, centre_of(window, window.refs().main_register), *dropped, Qt::CopyAction | Qt::MoveAction),
            Qt::CopyAction);
        QAction* preset = entry_of(menu_of(window, "presetsMenu"), QStringLiteral("MPEG-4 quality 4, MP3 160 kbps"));
        QVERIFY(preset != nullptr);
        preset->trigger();
        window.activateWindow();
        QTest::keyClick(&window, Qt::Key_Return, Qt::ControlModifier);

        QVERIFY(outcomes.wait(120000));
        const QString output = folder + QStringLiteral("/beach day.avi");
        const QString line = outcomes.at(0).at(0).toString();
        QVERIFY2(line.startsWith(QStringLiteral("done: ") + output + QStringLiteral(" (")), qPrintable(line));
        // ffprobe prints one line for each stream, such as "mpeg4,video", with the codec's name
        // first whatever the order asked for; p=0 leaves out the section name.
        const QString streams =
            run_tool(QStringLiteral("ffprobe"),
                     {"-v", "error", "-show_entries", "stream=codec_type,codec_name", "-of", "csv=p=0", output});
        QVERIFY2(streams.contains(QLatin1String("mpeg4,video")), qPrintable(streams));
        QVERIFY2(streams.contains(QLatin1String("mp3,audio")), qPrintable(streams));
    }

    void three_pass_job_leaves_a_playable_file() {
        const QString clip = home_->file(QStringLiteral("clip.avi"));
        const QString made = run_tool(QStringLiteral(KOVREL_MAKE_CLIP), {clip, QStringLiteral("2")});
        QVERIFY2(!made.startsWith(QLatin1String("failed")), qPrintable(made));
        const QString output = home_->file(QStringLiteral("three passes.avi"));

        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        window.set_text(core::field("srcfile"), clip.toStdString());
        window.set_text(core::field("destfile"), output.toStdString());
        window.set_number(core::field("autopass"), core::passes::three);
        window.set_number(core::field("vbitrate"), 400);
        window.set_number(core::field("vbitrate_enabled"), 1);
        window.set_number(core::field("audio_codec"), core::audio::pcm);
        MainLoop loop(under_test.context());
        QSignalSpy completions(&loop, &MainLoop::completion_taken);
        QSignalSpy outcomes(&window, &MainWindow::outcome_reported);

        window.refs().main_register->setCurrentIndex(0);
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("encodeButton")), Qt::LeftButton);
        QVERIFY(outcomes.wait(120000));
        QVERIFY(window.refs().busy_page->isHidden());
        // One completion for each pass, so a pass left out or run twice changes the count.
        QCOMPARE(completions.count(), 3);
        QVERIFY2(outcomes.at(0).at(0).toString().startsWith(QStringLiteral("done: ") + output + QStringLiteral(" (")),
                 qPrintable(outcomes.at(0).at(0).toString()));
        // The bar above the pages says so, with how long the file plays.
        QCOMPARE(window.refs().outcome_bar->text(), outcomes.at(0).at(0).toString());
        QVERIFY(!window.refs().outcome_bar->isHidden());
        const QString details = window.findChild<QLabel*>(QStringLiteral("outcomeDetailsText"))->text();
        // The clip is two seconds long, hence 0:02. The time the job took differs from run to run,
        // so only the start of the text is compared.
        QVERIFY2(details.startsWith(QStringLiteral("plays 0:02 · the job took ")), qPrintable(details));
        const std::string printed = under_test.out().text();
        QVERIFY(printed.find("going to do pass 2\n") != std::string::npos);
        QVERIFY(printed.find("going to do pass 3\n") != std::string::npos);
        QVERIFY(printed.find("pas ok") == std::string::npos);

        const QString streams =
            run_tool(QStringLiteral("ffprobe"),
                     {"-v", "error", "-show_entries", "stream=codec_type,codec_name", "-of", "csv=p=0", output});
        QVERIFY2(streams.contains(QLatin1String("mpeg4,video")), qPrintable(streams));
        // ffprobe names PCM by its sample format, such as pcm_s16le, so only the type of the
        // stream is checked.
        QVERIFY2(streams.contains(QLatin1String(",audio")), qPrintable(streams));
        QVERIFY(!QFile::exists(home_->file(QStringLiteral("frameno.avi"))));
    }

    // With "use every core" on, a job is split into chunks; the busy page follows their progress together and the
    // bar tells how the job was split. The frames themselves are held exact by kovrel-cli's tests.
    void job_with_every_core_is_split_and_shows_its_progress() {
        const QString clip = home_->file(QStringLiteral("long clip.avi"));
        const QString made = run_tool(QStringLiteral(KOVREL_MAKE_CLIP), {clip, QStringLiteral("12")});
        QVERIFY2(!made.startsWith(QLatin1String("failed")), qPrintable(made));
        const QString output = home_->file(QStringLiteral("split.avi"));
        // Each chunk's encoder stays a moment after it is done, so its last status is read while the job runs.
        const QString encoder = home_->file(QStringLiteral("lingering encoder"));
        QFile script(encoder);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The quoted "$@" passes paths with spaces on whole. The exit status is saved at once,
        // because sleep would replace it with its own and a failed chunk would then look like a
        // success.
        script.write("#!/bin/sh\nmencoder \"$@\"\nstatus=$?\nsleep 1\nexit $status\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);

        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        auto* every_core = window.findChild<QAction*>(QStringLiteral("useEveryCoreAction"));
        QVERIFY(every_core != nullptr);
        QVERIFY(!every_core->isChecked());  // off until the user turns it on
        every_core->setChecked(true);
        window.set_text(core::field("mencoder_exe"), encoder.toStdString());
        window.set_text(core::field("srcfile"), clip.toStdString());
        window.set_text(core::field("destfile"), output.toStdString());
        window.set_number(core::field("audio_codec"), core::audio::mp3lame);
        MainLoop loop(under_test.context());
        QSignalSpy outcomes(&window, &MainWindow::outcome_reported);
        QSignalSpy percents(window.refs().job_progress, &JobProgress::percent_seen);

        // "show commands" shows the split job's scripts, as the job will run them.
        window.findChild<QAction*>(QStringLiteral("showCommandsAction"))->trigger();
        auto* dialog = window.findChild<CommandsDialog*>(QStringLiteral("commandsDialog"));
        QVERIFY(dialog != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->commands().isEmpty(), 30000);
        const QString commands = dialog->commands();
        QVERIFY2(commands.startsWith(QStringLiteral("# pass 1 of 1: sh ")), qPrintable(commands));
        // "/chunk-01/" is a chunk's own folder, and "-c copy" is how ffmpeg puts streams into a
        // file without encoding them again, so the finished chunks are joined as they are.
        QVERIFY2(commands.contains(QStringLiteral("/chunk-01/")) && commands.contains(QStringLiteral("-c copy")),
                 qPrintable(commands));
        dialog->close();
        delete dialog;

        window.refs().main_register->setCurrentIndex(0);
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("encodeButton")), Qt::LeftButton);
        QVERIFY(outcomes.wait(120000));
        const QString line = outcomes.at(0).at(0).toString();
        QVERIFY2(line.startsWith(QStringLiteral("done: ") + output + QStringLiteral(" (")), qPrintable(line));
        // A split into two chunks is asked for in the outcome line only with two processors or
        // more. hardware_concurrency() may also give 0 when the number is not known, and then
        // these checks are left out too.
        if (std::thread::hardware_concurrency() >= 2) {
            QVERIFY2(line.contains(QLatin1String("; in 2 chunks side by side: ")), qPrintable(line));
            QVERIFY(!percents.isEmpty());
        }
        QCOMPARE(window.refs().outcome_bar->text(), line);
        // With -count_frames ffprobe decodes the video and counts its frames instead of taking a
        // number from the header. The clip lasts 12 seconds at 25 frames a second, 12 x 25 = 300,
        // so a frame lost or doubled where the chunks meet changes the count.
        const QString frames =
            run_tool(QStringLiteral("ffprobe"), {"-v", "error", "-count_frames", "-select_streams", "v:0",
                                                 "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", output});
        QCOMPARE(frames.trimmed(), QStringLiteral("300"));
        // The choice is kept for the next run.
        WindowUnderTest next;
        QVERIFY(next.window().findChild<QAction*>(QStringLiteral("useEveryCoreAction"))->isChecked());
        // The choice outlives its window, and this test begins by expecting it off, so it is put
        // back for whatever uses the same home later.
        next.window().findChild<QAction*>(QStringLiteral("useEveryCoreAction"))->setChecked(false);
    }
};

}  // namespace kovrel::ui::testing

// Makes the QApplication that widgets need, then runs the slots, initTestCase first. The .moc file
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(kovrel::ui::testing::EncoderWindowTest)
#include "encoder_window_test.moc"
