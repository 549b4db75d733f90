// What an assistive tool reads of a job, with the real mencoder on a clip made at test time: the busy page's
// figures while the job runs (the percent, the time left), and the outcome bar once it is done. Read through
// QAccessible, as a screen reader reads them, never from the widgets.
#include <sys/types.h>
#include <unistd.h>

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <memory>

#include "tests/ui/window_fixture.h"
#include "ui/application.h"
#include "ui/job_progress.h"
#include "ui/outcome_bar.h"

namespace kovrel::ui::testing {
namespace {

// The parent of process `pid`, from /proc; 0 when it is gone.
pid_t parent_of(pid_t pid) {
    QFile stat_file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat_file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QString stat = QString::fromLatin1(stat_file.readAll());
    return stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' ')).value(1).toInt();
}

// The mencoder this process runs (through its shell), or 0.
pid_t running_encoder() {
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const pid_t pid = entry.toInt();
        QFile comm(QStringLiteral("/proc/%1/comm").arg(entry));
        if (pid <= 0 || !comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "mencoder") {
            continue;
        }
        for (pid_t up = parent_of(pid); up > 1; up = parent_of(up)) {
            if (up == ::getpid()) {
                return pid;
            }
        }
    }
    return 0;
}

// Everything an assistive tool reads of what shows under `root`: each object's name, description and value.
QStringList read_aloud(QAccessibleInterface* root) {
    QStringList texts;
    if (root == nullptr || root->state().invisible) {
        return texts;
    }
    for (const QAccessible::Text kind : {QAccessible::Name, QAccessible::Description, QAccessible::Value}) {
        if (const QString text = root->text(kind).trimmed(); !text.isEmpty()) {
            texts << text;
        }
    }
    for (int i = 0; i < root->childCount(); ++i) {
        texts << read_aloud(root->child(i));
    }
    return texts;
}

QStringList read_aloud(QWidget* widget) {
    return read_aloud(QAccessible::queryAccessibleInterface(widget));
}

// The shown labels under `root` with text whose accessible name, description or value does not hold it.
QStringList labels_read_without_their_text(QWidget* root) {
    QStringList hidden;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        const QString text = label->text().trimmed();
        if (!label->isVisible() || text.isEmpty()) {
            continue;
        }
        const QStringList read = read_aloud(QAccessible::queryAccessibleInterface(label));
        if (!read.join(QLatin1Char('\n')).contains(text)) {
            hidden << label->objectName() + QStringLiteral(" (") + read.join(QStringLiteral(" | ")) +
                          QStringLiteral(")");
        }
    }
    return hidden;
}

}  // namespace

class ReadableJobTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TemporaryHome> home_;

  private slots:
    void initTestCase() { home_ = std::make_unique<TemporaryHome>(); }

    void a_running_job_is_read_with_its_figures_and_its_end_with_its_outcome() {
        const QString clip = home_->file(QStringLiteral("clip.avi"));
        const QString made =
            run_tool(QStringLiteral(KOVREL_MAKE_CLIP), {clip, QStringLiteral("40"), QStringLiteral("640x480")});
        QVERIFY2(!made.startsWith(QLatin1String("failed")), qPrintable(made));
        const QString output = home_->file(QStringLiteral("read aloud.avi"));

        // mencoder as installed, held still as it starts: however fast it encodes the clip, and however slowly this
        // test finds it on a loaded machine, the window is read while the job runs.
        const QString held = home_->file(QStringLiteral("held-encoder"));
        QFile script(held);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(
            "#!/bin/sh\n"
            "case \" $* \" in *\" -o \"*) ;; *) exec mencoder \"$@\" ;; esac\n"  // asked its forms
            "mencoder \"$@\" &\n"
            // Held once it is mencoder, not the shell it forks from.
            "while [ \"$(cat /proc/$!/comm 2>/dev/null)\" = held-encoder ]; do :; done\n"
            "kill -STOP $!\nwait $!\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);

        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        window.set_text(core::field("mencoder_exe"), held.toStdString());
        window.set_text(core::field("srcfile"), clip.toStdString());
        window.set_text(core::field("destfile"), output.toStdString());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MainLoop loop(under_test.context());
        QSignalSpy outcomes(&window, &MainWindow::outcome_reported);
        window.refs().main_register->setCurrentIndex(0);
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("encodeButton")), Qt::LeftButton);

        // The encoder is held still while the window is read, so what is read is of a job that runs; it goes on
        // a moment between two readings, until its figures have a percent and a time left.
        const QRegularExpression percent(QStringLiteral("\\b([1-9]\\d?)%"));
        QStringList heard;
        bool read_whole = false;
        while (!read_whole && outcomes.isEmpty()) {
            const pid_t encoder = running_encoder();
            if (encoder == 0) {
                QTest::qWait(20);
                continue;
            }
            ::kill(encoder, SIGSTOP);
            QTest::qWait(3 * JobProgress::refresh_interval_ms);  // the figures catch up with what was read
            heard = read_aloud(&window);
            const QString all = heard.join(QLatin1Char('\n'));
            read_whole = all.contains(percent) && all.contains(QLatin1String("left in this pass"));
            if (read_whole) {
                const QStringList hidden = labels_read_without_their_text(&window);
                QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(QStringLiteral(", "))));
            }
            ::kill(encoder, SIGCONT);
            QTest::qWait(30);
        }
        QVERIFY2(read_whole, qPrintable(heard.join(QStringLiteral(" | "))));
        // The figures are one line, read as one: "pass 1 of 1 · 23% · elapsed 0:01 · 0:03 left in this pass ...".
        const auto figures = std::find_if(heard.cbegin(), heard.cend(), [](const QString& text) {
            return text.startsWith(QStringLiteral("pass 1 of 1 · "));
        });
        QVERIFY2(figures != heard.cend(), qPrintable(heard.join(QStringLiteral(" | "))));
        QVERIFY2(figures->contains(percent) && figures->contains(QLatin1String("left in this pass")),
                 qPrintable(*figures));
        // The bars are read in percent, as they show, not in their steps.
        for (const char* bar : {"jobBar", "passBar"}) {
            const QStringList read = read_aloud(window.findChild<QWidget*>(QLatin1String(bar)));
            QVERIFY2(read.join(QLatin1Char('\n')).contains(percent), qPrintable(read.join(QStringLiteral(" | "))));
        }

        QVERIFY(outcomes.wait(120000) || !outcomes.isEmpty());
        const QString line = outcomes.at(0).at(0).toString();
        QVERIFY2(line.startsWith(QStringLiteral("done: ") + output + QStringLiteral(" (")), qPrintable(line));
        QVERIFY(QFile(output).size() > 0);
        const QString frames =
            run_tool(QStringLiteral("ffprobe"), {"-v", "error", "-count_frames", "-select_streams", "v:0",
                                                 "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", output});
        QCOMPARE(frames.trimmed(), QStringLiteral("1000"));

        // The outcome bar reads as it shows: its line, the details under it, and what its icon means.
        OutcomeBar* bar = window.refs().outcome_bar;
        QTRY_VERIFY(bar->isVisible());
        const QStringList outcome = read_aloud(bar);
        QVERIFY2(outcome.contains(line), qPrintable(outcome.join(QStringLiteral(" | "))));
        QVERIFY2(outcome.contains(QStringLiteral("done")), qPrintable(outcome.join(QStringLiteral(" | "))));
        QVERIFY2(outcome.join(QLatin1Char('\n')).contains(QLatin1String("plays 0:40")),
                 qPrintable(outcome.join(QStringLiteral(" | "))));
        const QStringList hidden = labels_read_without_their_text(bar);
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(QStringLiteral(", "))));
    }
};

}  // namespace kovrel::ui::testing

QTEST_MAIN(kovrel::ui::testing::ReadableJobTest)
#include "readable_job_test.moc"
