// The bar about the encoder program, offscreen: shown from the start when the program cannot be found or run, with
// what to do; gone once the setting names a program that runs, typed or picked.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <optional>

#include "core/field_table.h"
#include "runner/encoder_probe.h"
#include "tests/support/scoped_env.h"
#include "tests/support/stand_in.h"
#include "tests/ui/window_fixture.h"
#include "ui/encoder_check.h"
#include "ui/gadgets.h"

// Runs the main window with different PATH and encoder settings and checks what the bar about the
// encoder shows. The encoders are small scripts written once into a temporary home. Each test sets
// PATH before it makes a window, puts a spy on the bar's checked signal and, where the case needs
// it, changes the setting by text or with the bar's button. A check ends later, in the event loop,
// so whether the bar is shown is looked at only after settled() has taken a result from that spy.
Q_DECLARE_METATYPE(kovrel::core::EncoderFound)

namespace kovrel::ui::testing {
namespace {

// The file is closed before it gets its permissions, because Linux refuses to run a file that is
// still open for writing. Truncate lets a path be written again, as the "no interpreter" file is
// for each data row.
void write_program(const QString& path, const QByteArray& text, QFile::Permissions permissions) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    QVERIFY(file.setPermissions(permissions));
}

constexpr QFile::Permissions runnable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

EncoderCheck* bar_of(MainWindow& window) {
    return window.findChild<EncoderCheck*>(QStringLiteral("encoderBar"));
}

// Waits for the check of what the setting holds now, and gives what it found.
std::optional<core::EncoderFound> settled(QSignalSpy& checks) {
    // A result may have come before the call, so the event loop is entered only when the spy is
    // empty; otherwise wait() would sit out its ten seconds for a signal already past.
    if (checks.isEmpty() && !checks.wait(10000)) {
        return std::nullopt;
    }
    // The newest result counts and older ones are dropped, so the next call starts with an empty
    // spy and takes only what is reported later.
    const auto state = checks.takeLast().at(0).value<core::EncoderFound>();
    checks.clear();
    return state;
}

}  // namespace

class EncoderCheckTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TemporaryHome> home_;
    QString stand_in_;      // a stand-in encoder that answers as mencoder does
    QString not_runnable_;  // a file that is there but may not be run
    QString bin_;           // a folder for PATH with a "mencoder" in it
    QString empty_bin_;     // a folder for PATH without one

  private slots:
    void initTestCase() {
        qRegisterMetaType<core::EncoderFound>();
        home_ = std::make_unique<TemporaryHome>();
        stand_in_ = home_->file(QStringLiteral("stand-in encoder"));
        write_program(stand_in_, QByteArray::fromStdString(test_support::stand_in_script("exit 0\n")), runnable);
        not_runnable_ = home_->file(QStringLiteral("not runnable"));
        write_program(not_runnable_, QByteArray::fromStdString(test_support::stand_in_script("exit 0\n")),
                      QFile::ReadOwner | QFile::WriteOwner);
        bin_ = home_->file(QStringLiteral("bin"));
        empty_bin_ = home_->file(QStringLiteral("empty bin"));
        QVERIFY(QDir().mkpath(bin_) && QDir().mkpath(empty_bin_));
        // copy() carries the permissions over, so the copy can be run too, and a search of PATH
        // meets it under the name "mencoder".
        QVERIFY(QFile::copy(stand_in_, bin_ + QStringLiteral("/mencoder")));
    }

    void bar_tells_what_was_found_data() {
        QTest::addColumn<QString>("path");
        // No value leaves the setting as the window starts with it; an empty string clears it. The
        // two must stay apart: with the same bin_ folder the first hides the bar and the second
        // shows it.
        QTest::addColumn<std::optional<QString>>("program");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("says");
        QTest::newRow("no mencoder in PATH") << empty_bin_ << std::optional<QString>() << true
                                             << QStringLiteral("The encoder program \"mencoder\" cannot be found.");
        QTest::newRow("a mencoder in PATH") << bin_ << std::optional<QString>() << false << QString();
        QTest::newRow("a program that may not run")
            << bin_ << std::optional<QString>(not_runnable_) << true
            << QStringLiteral("The encoder program \"%1\" is there but does not run.").arg(not_runnable_);
        QTest::newRow("a program that cannot answer")
            << bin_ << std::optional<QString>(home_->file(QStringLiteral("no interpreter"))) << true
            << QStringLiteral("is there but does not run.");
        QTest::newRow("no program set") << bin_ << std::optional<QString>(QString()) << true
                                        << QStringLiteral("No encoder program is set.");
    }

    void bar_tells_what_was_found() {
        QFETCH(QString, path);
        QFETCH(std::optional<QString>, program);
        QFETCH(bool, shown);
        QFETCH(QString, says);
        // The file exists and has its run bit, but the interpreter on its first line does not
        // exist. Starting it fails with the same system error as a missing file, ENOENT, yet the
        // bar has to say that the program is there.
        write_program(home_->file(QStringLiteral("no interpreter")), "#!/nowhere/sh\nexit 0\n", runnable);
        const test_support::ScopedEnv search("PATH", path.toStdString());
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        EncoderCheck* bar = bar_of(window);
        QVERIFY(bar != nullptr);
        QSignalSpy checks(bar, &EncoderCheck::checked);
        if (program) {
            window.set_text(core::field("mencoder_exe"), program->toStdString());
        }
        QVERIFY(settled(checks).has_value());
        // isHidden() tells the bar's own state even while the window is not on screen, where
        // isVisible() would be false for a shown bar too.
        QCOMPARE(!bar->isHidden(), shown);
        if (shown) {
            QVERIFY2(bar->text().contains(says), qPrintable(bar->text()));
            QVERIFY2(bar->text().contains(QLatin1String("Install the mencoder package")), qPrintable(bar->text()));
        }
    }

    void bar_goes_when_the_setting_names_a_program_that_runs_and_comes_back() {
        const test_support::ScopedEnv search("PATH", empty_bin_.toStdString());
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        EncoderCheck* bar = bar_of(window);
        QSignalSpy checks(bar, &EncoderCheck::checked);
        QCOMPARE(settled(checks), core::EncoderFound::not_found);
        QVERIFY(!bar->isHidden());

        window.set_text(core::field("mencoder_exe"), stand_in_.toStdString());
        QCOMPARE(settled(checks), core::EncoderFound::runs);
        QVERIFY(bar->isHidden());

        window.set_text(core::field("mencoder_exe"), "/nowhere/mencoder");
        QCOMPARE(settled(checks), core::EncoderFound::not_found);
        QVERIFY(!bar->isHidden());
    }

    // Settings changed faster than the checks end: what the bar ends on is about the last of them.
    void bar_ends_on_the_last_setting() {
        const test_support::ScopedEnv search("PATH", empty_bin_.toStdString());
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        EncoderCheck* bar = bar_of(window);
        QSignalSpy checks(bar, &EncoderCheck::checked);
        window.set_text(core::field("mencoder_exe"), stand_in_.toStdString());
        window.set_text(core::field("mencoder_exe"), "/nowhere/mencoder");
        QCOMPARE(settled(checks), core::EncoderFound::not_found);
        QVERIFY(!bar->isHidden());
        // The other way round, from a missing program to one that runs: a late not_found for the
        // first of the two would fail the comparison or leave the bar shown.
        window.set_text(core::field("mencoder_exe"), "/nowhere/mencoder2");
        window.set_text(core::field("mencoder_exe"), stand_in_.toStdString());
        QCOMPARE(settled(checks), core::EncoderFound::runs);
        QVERIFY(bar->isHidden());
    }

    void picking_the_program_from_the_bar_sets_it() {
        const test_support::ScopedEnv search("PATH", empty_bin_.toStdString());
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        EncoderCheck* bar = bar_of(window);
        QSignalSpy checks(bar, &EncoderCheck::checked);
        QCOMPARE(settled(checks), core::EncoderFound::not_found);
        auto* pick = bar->findChild<QPushButton*>(QStringLiteral("pickEncoderButton"));
        QVERIFY(pick != nullptr);
        QVERIFY(!pick->accessibleName().isEmpty());
        // Set before the click, because the click asks for a path and the setting is read right
        // after it, without another wait.
        set_next_requester_path(stand_in_);
        QTest::mouseClick(pick, Qt::LeftButton);
        QCOMPARE(QString::fromStdString(window.text(core::field("mencoder_exe"))), stand_in_);
        QCOMPARE(settled(checks), core::EncoderFound::runs);
        QVERIFY(bar->isHidden());
    }
};

}  // namespace kovrel::ui::testing

QTEST_MAIN(kovrel::ui::testing::EncoderCheckTest)
#include "encoder_check_test.moc"
