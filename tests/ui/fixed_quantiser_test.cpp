// vqscale with vbitrate: the encoder takes the fixed quantiser and leaves the bitrate aside. The video page says so
// beside them while both are on, and a job with both says so in its outcome, which the real mencoder's files bear
// out.
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "core/field_table.h"
#include "tests/ui/window_fixture.h"
#include "ui/application.h"
#include "ui/gadgets.h"
#include "ui/shown_state.h"

namespace kovrel::ui::testing {
namespace {

// Checks that the window and a finished job both tell the user when the fixed quantiser makes the
// bitrate setting void. The first test switches the two check boxes and the codec on a shown
// window and compares the note with the shown state worked out from the same settings. The second
// encodes one generated clip three times, with both settings, then with each alone, and compares
// the outcome lines and the sizes of the video streams that ffprobe reports. The text here is the
// ending that only the job with both may have.
const QString ignored_note = QStringLiteral("; the fixed quantiser vqscale was used: vbitrate is ignored");

// Clicks the box rather than setting its state, so the window reacts as it does to a user. A click
// toggles, so a box already in the wanted state is left alone.
void set_check(MainWindow& window, std::string_view name, bool on) {
    auto* check = qobject_cast<QCheckBox*>(window.refs().gadget(name));
    if (check->isChecked() != on) {
        check->click();
    }
}

// The frames of the video stream of `file`, as ffprobe counts them.
int frames_of(const QString& file) {
    QProcess probe;
    // -count_frames makes ffprobe go through the whole stream and count, rather than trust the
    // file's header, and the csv form prints the bare number.
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-count_frames", "-select_streams", "v", "-show_entries",
                                            "stream=nb_read_frames", "-of", "csv=p=0", file});
    // Blocks for up to a minute. A probe that fails prints no number and so gives 0, which the
    // caller's comparison with 50 turns down.
    probe.waitForFinished(60000);
    return QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed().toInt();
}

// The bytes of the video stream of `file`: its packets' sizes added up.
qint64 video_bytes_of(const QString& file) {
    QProcess probe;
    // Adding up the packets leaves out the sound and the container's own bytes, so that only the
    // encoded pictures are compared. Each packet gives one line with its size.
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-select_streams", "v", "-show_entries", "packet=size", "-of", "csv=p=0", file});
    probe.waitForFinished(60000);
    qint64 bytes = 0;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        // The empty piece after the last newline converts to 0 and does not alter the sum.
        bytes += line.trimmed().toLongLong();
    }
    return bytes;
}

}  // namespace

// Both tests use the real window; only the second needs the clip and runs mencoder. The clip is
// made once and each job writes a file of its own beside it.
class FixedQuantiserTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TemporaryHome> home_;
    QString clip_;  // 2 s, 50 frames

  private slots:
    void initTestCase() {
        home_ = std::make_unique<TemporaryHome>();
        clip_ = home_->file(QStringLiteral("clip.avi"));
        QCOMPARE(QProcess::execute(QStringLiteral(KOVREL_MAKE_CLIP), {clip_, QStringLiteral("2")}), 0);
    }

    void video_page_says_they_exclude_each_other_data() {
        // `said` is true only where both boxes are on and the codec is one of lavc's.
        QTest::addColumn<int>("codec");
        QTest::addColumn<bool>("vqscale");
        QTest::addColumn<bool>("vbitrate");
        QTest::addColumn<bool>("said");
        QTest::newRow("both, mpeg4") << int(core::codec::mpeg4) << true << true << true;
        QTest::newRow("both, msmpeg4") << int(core::codec::msmpeg4) << true << true << true;
        QTest::newRow("vqscale alone") << int(core::codec::mpeg4) << true << false << false;
        QTest::newRow("vbitrate alone") << int(core::codec::mpeg4) << false << true << false;
        // Both boxes stay on, but the settings belong to lavc and this codec does not use them, so
        // there is nothing to say.
        QTest::newRow("both, not a lavc codec") << int(core::codec::frameno) << true << true << false;
    }

    void video_page_says_they_exclude_each_other() {
        QFETCH(int, codec);
        QFETCH(bool, vqscale);
        QFETCH(bool, vbitrate);
        QFETCH(bool, said);
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        // isVisible is true only when every parent is shown as well, so the video page has to be
        // the current one and the window has to be on show.
        window.refs().main_register->setCurrentIndex(1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* note = window.findChild<QLabel*>(QStringLiteral("fixedQuantiserNoteText"));
        QVERIFY(note != nullptr);
        QCOMPARE(note->text(), QString::fromUtf8(fixed_quantiser_note_text));
        // On the video page, beside the lavc grid, which keeps its rows and columns.
        QCOMPARE(note->parentWidget(), window.refs().lavc_group->parentWidget());
        QVERIFY(!window.refs().lavc_group->isAncestorOf(note));

        // Both on first, then the row's settings: the note follows every change.
        window.set_number(core::field("video_codec"), core::codec::mpeg4);
        set_check(window, "vqscale_enabled", true);
        set_check(window, "vbitrate_enabled", true);
        // The note must be seen first, so that the rows expecting none prove that it goes away and
        // not that it never came.
        QVERIFY(note->isVisible());
        // The boxes are set before the codec: a click does nothing on a disabled box, and a codec
        // outside lavc may disable them.
        set_check(window, "vqscale_enabled", vqscale);
        set_check(window, "vbitrate_enabled", vbitrate);
        window.set_number(core::field("video_codec"), codec);
        QCOMPARE(note->isVisible(), said);
        // The state worked out from the settings must agree with what the label really does.
        QCOMPARE(shown_state(window.current_settings()).fixed_quantiser_note, said);
    }

    // The file with both is the file of vqscale alone, to the byte of its video; vbitrate alone makes another.
    void job_with_both_says_the_bitrate_was_ignored() {
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        MainLoop loop(under_test.context());
        QSignalSpy outcomes(&window, &MainWindow::outcome_reported);
        window.set_text(core::field("srcfile"), clip_.toStdString());
        window.set_number(core::field("video_codec"), core::codec::mpeg4);
        window.set_number(core::field("audio_codec"), core::audio::pcm);
        window.set_number(core::field("autopass"), core::passes::disabled);
        // The two values pull far apart: a quantiser of 2 keeps much detail and makes large
        // frames, while a bitrate of 20 is very low. The files can then be told apart by size.
        window.set_number(core::field("vqscale"), 2);
        window.set_number(core::field("vbitrate"), 20);

        struct Job {
            const char* name;
            bool vqscale;
            bool vbitrate;
        };
        QMap<QString, qint64> video_bytes;
        for (const Job& job : {Job{"both", true, true}, Job{"vqscale", true, false}, Job{"vbitrate", false, true}}) {
            // A file for each job, named after it, so that all three can be measured and none is
            // written over.
            const QString output = home_->file(QLatin1String(job.name) + QStringLiteral(".avi"));
            window.set_text(core::field("destfile"), output.toStdString());
            set_check(window, "vqscale_enabled", job.vqscale);
            set_check(window, "vbitrate_enabled", job.vbitrate);
            // Emptied before each click, so that the entry at 0 read below belongs to this job and
            // not to the one before.
            outcomes.clear();
            window.refs().main_register->setCurrentIndex(0);
            QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("encodeButton")), Qt::LeftButton);
            // Ends the test if no outcome is reported within two minutes.
            QVERIFY(outcomes.wait(120000));
            const QString line = outcomes.at(0).at(0).toString();
            QVERIFY2(line.startsWith(QStringLiteral("done: ") + output), qPrintable(line));
            // The note must end the line of the first job and be absent from the other two.
            QCOMPARE(line.endsWith(ignored_note), job.vqscale && job.vbitrate);
            // All 50 frames of the clip must be there, or a job cut short could account for a
            // difference in size.
            QCOMPARE(frames_of(output), 50);
            video_bytes[QLatin1String(job.name)] = video_bytes_of(output);
        }
        // A failed probe gives 0 for each file, and the equality below would then hold without
        // proving anything.
        QVERIFY(video_bytes["both"] > 0);
        QCOMPARE(video_bytes["both"], video_bytes["vqscale"]);
        // Shows that the bitrate does change the file when it is in force, so the equal sizes
        // above mean that it was ignored.
        QVERIFY(video_bytes["both"] != video_bytes["vbitrate"]);
    }
};

}  // namespace kovrel::ui::testing

// Supplies main for this test program; the moc output included below is needed because the class
// is declared in a source file.
QTEST_MAIN(kovrel::ui::testing::FixedQuantiserTest)
#include "fixed_quantiser_test.moc"
