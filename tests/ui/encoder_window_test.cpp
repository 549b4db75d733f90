// A three-pass job with the real mencoder through the window and its main loop, offscreen, on a two-second
// clip that ffmpeg makes at test time.
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "core/passes.h"
#include "tests/ui/window_fixture.h"
#include "ui/application.h"
#include "ui/outcome_bar.h"

namespace kovrel::ui::testing {
namespace {

QString run_tool(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(120000) || tool.exitCode() != 0) {
        return QStringLiteral("failed: ") + QString::fromLocal8Bit(tool.readAllStandardError());
    }
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

}  // namespace

class EncoderWindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TemporaryHome> home_;

  private slots:
    void initTestCase() { home_ = std::make_unique<TemporaryHome>(); }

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
        QCOMPARE(completions.count(), 3);
        QVERIFY2(outcomes.at(0).at(0).toString().startsWith(QStringLiteral("done: ") + output + QStringLiteral(" (")),
                 qPrintable(outcomes.at(0).at(0).toString()));
        // The bar above the pages says so, with how long the file plays.
        QCOMPARE(window.refs().outcome_bar->text(), outcomes.at(0).at(0).toString());
        QVERIFY(!window.refs().outcome_bar->isHidden());
        const QString details = window.findChild<QLabel*>(QStringLiteral("outcomeDetailsText"))->text();
        QVERIFY2(details.startsWith(QStringLiteral("plays 0:02 · the job took ")), qPrintable(details));
        const std::string printed = under_test.out().text();
        QVERIFY(printed.find("going to do pass 2\n") != std::string::npos);
        QVERIFY(printed.find("going to do pass 3\n") != std::string::npos);
        QVERIFY(printed.find("pas ok") == std::string::npos);

        const QString streams =
            run_tool(QStringLiteral("ffprobe"),
                     {"-v", "error", "-show_entries", "stream=codec_type,codec_name", "-of", "csv=p=0", output});
        QVERIFY2(streams.contains(QLatin1String("mpeg4,video")), qPrintable(streams));
        QVERIFY2(streams.contains(QLatin1String(",audio")), qPrintable(streams));
        QVERIFY(!QFile::exists(home_->file(QStringLiteral("frameno.avi"))));
    }
};

}  // namespace kovrel::ui::testing

QTEST_MAIN(kovrel::ui::testing::EncoderWindowTest)
#include "encoder_window_test.moc"
