// The kovrel program itself: start-up offscreen with and without a default settings file, Ctrl-C, and a
// machine with no display.
#include <signal.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include "core/settings.h"
#include "tests/ui/window_fixture.h"

namespace kovrel::ui::testing {
namespace {

// A clean home for the program, and no trace of the display of whoever runs the tests.
QProcessEnvironment clean_environment(const QTemporaryDir& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"}) {
        environment.remove(QLatin1String(name));
    }
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    return environment;
}

// Reads the program's standard output until it holds `count` bytes or the program ends.
QByteArray read_output(QProcess& program, qsizetype count) {
    QByteArray output;
    while (output.size() < count && (program.bytesAvailable() > 0 || program.waitForReadyRead(30000))) {
        output += program.readAllStandardOutput();
    }
    return output;
}

}  // namespace

class ProgramTest : public QObject {
    Q_OBJECT

  private slots:
    void starts_offscreen_and_ends_by_ctrl_c_data() {
        QTest::addColumn<bool>("with_default_file");
        QTest::addColumn<QByteArray>("printed");
        QTest::newRow("clean machine") << false << QByteArray("load def file failed\n");
        QTest::newRow("valid default file") << true << QByteArray("loaded ok\n");
    }

    void starts_offscreen_and_ends_by_ctrl_c() {
        QFETCH(bool, with_default_file);
        QFETCH(QByteArray, printed);
        QTemporaryDir home;
        QDir(home.path()).mkpath(QStringLiteral("config"));
        if (with_default_file) {
            write_settings_file(home.filePath(QStringLiteral("config/Kovrel.prefs")), core::EncodeSettings());
        }
        QProcessEnvironment environment = clean_environment(home);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(home.path());
        program.start(QStringLiteral(KOVREL_PROGRAM), {QStringLiteral("--an-argument-it-ignores")});
        QVERIFY(program.waitForStarted());
        QCOMPARE(read_output(program, printed.size()), printed);

        ::kill(static_cast<pid_t>(program.processId()), SIGINT);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
    }

    void without_a_display_fails_to_start_data() {
        QTest::addColumn<QString>("display");
        QTest::newRow("no display at all") << QString();
        QTest::newRow("a display nobody serves") << QStringLiteral(":97");
    }

    void without_a_display_fails_to_start() {
        QFETCH(QString, display);
        QTemporaryDir home;
        QProcessEnvironment environment = clean_environment(home);
        if (!display.isEmpty()) {
            environment.insert(QStringLiteral("DISPLAY"), display);
        }
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(KOVREL_PROGRAM), QStringList());
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);  // no abort
        QCOMPARE(program.exitCode(), 25);
        QCOMPARE(program.readAllStandardOutput(), QByteArray("cant init libs or/and mainwinclass\n"));
    }
};

}  // namespace kovrel::ui::testing

QTEST_GUILESS_MAIN(kovrel::ui::testing::ProgramTest)
#include "program_test.moc"
