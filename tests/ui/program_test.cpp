// The kovrel program itself: start-up offscreen with and without a default settings file, Ctrl-C and the other
// signals that end it, also while the console waits to be closed, a standard output whose reader has gone, and a
// machine with no display.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <string>
#include <vector>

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

// The console's terminal that the program `pid` holds: the pty every pass's shell writes to.
QString console_terminal_of(pid_t pid) {
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : descriptors.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(descriptors.filePath(fd));
        if (target.startsWith(QLatin1String("/dev/pts/"))) {
            return target;
        }
    }
    return {};
}

// Writes to the console's terminal as an encoder would, which brings the console up, and waits until the console
// has taken it in: its answer to a cursor position query comes from the same step that shows it. The terminal is
// left raw, so that the answer can be read as it comes.
bool bring_up_console(const QString& terminal) {
    const int fd = ::open(terminal.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    termios mode{};
    bool answered = ::tcgetattr(fd, &mode) == 0;
    ::cfmakeraw(&mode);
    const std::string output = "a line of the encoder\r\n\x1b[6n";
    answered = answered && ::tcsetattr(fd, TCSANOW, &mode) == 0 &&
               ::write(fd, output.data(), output.size()) == static_cast<ssize_t>(output.size());
    std::string answer;
    pollfd readable{fd, POLLIN, 0};
    char c = 0;
    while (answered && !answer.ends_with('R') && ::poll(&readable, 1, 30000) == 1 && ::read(fd, &c, 1) == 1) {
        answer.push_back(c);
    }
    ::close(fd);
    return answer.starts_with("\x1b[") && answer.ends_with('R');
}

// Whether the process `pid` has `signal` in the mask of /proc/PID/status line `name`.
bool has_signal(pid_t pid, const char* name, int signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name)) {
            return ((line.mid(static_cast<qsizetype>(std::strlen(name))).trimmed().toULongLong(nullptr, 16) >>
                     (signal - 1)) &
                    1U) != 0;
        }
    }
    return false;
}

}  // namespace

class ProgramTest : public QObject {
    Q_OBJECT

  private slots:
    void starts_offscreen_and_ends_by_a_signal_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("with_default_file");
        QTest::addColumn<QByteArray>("printed");
        QTest::newRow("Ctrl-C, clean machine") << SIGINT << false << QByteArray("load def file failed\n");
        QTest::newRow("Ctrl-C, valid default file") << SIGINT << true << QByteArray("loaded ok\n");
        // A logout, a closed terminal or a plain kill end the window through shut-down, as Ctrl-C does.
        QTest::newRow("SIGHUP") << SIGHUP << false << QByteArray("load def file failed\n");
        QTest::newRow("SIGTERM") << SIGTERM << false << QByteArray("load def file failed\n");
    }

    void starts_offscreen_and_ends_by_a_signal() {
        QFETCH(int, signal);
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

        ::kill(static_cast<pid_t>(program.processId()), signal);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
    }

    void a_stop_signal_ends_kovrel_with_its_console_shown_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("Ctrl-C") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
        QTest::newRow("SIGTERM") << SIGTERM;
    }

    // A console that output brought up waits to be closed when the user quits; a stop signal ends Kovrel at once
    // all the same, as a normal end, or only SIGKILL would end a Kovrel whose console is out of sight.
    void a_stop_signal_ends_kovrel_with_its_console_shown() {
        QFETCH(int, signal);
        QTemporaryDir home;
        QDir(home.path()).mkpath(QStringLiteral("config"));
        QProcessEnvironment environment = clean_environment(home);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(home.path());
        program.start(QStringLiteral(KOVREL_PROGRAM), QStringList());
        QVERIFY(program.waitForStarted());
        const QByteArray started("load def file failed\n");
        QCOMPARE(read_output(program, started.size()), started);
        const auto pid = static_cast<pid_t>(program.processId());
        const QString terminal = console_terminal_of(pid);
        QVERIFY(!terminal.isEmpty());
        QVERIFY(bring_up_console(terminal));

        ::kill(pid, signal);
        QVERIFY(program.waitForFinished(30000));
        QVERIFY(!program.readAllStandardError().contains("console: waiting"));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
    }

    // With standard output piped to a reader that has gone, the window lives on and says so at its end.
    void lost_standard_output_does_not_end_the_window() {
        QTemporaryDir home;
        QProcessEnvironment environment = clean_environment(home);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        int output[2] = {-1, -1};
        QCOMPARE(::pipe(output), 0);
        ::close(output[0]);  // the reader is gone before the first line
        const QString errors = home.filePath(QStringLiteral("errors"));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.toLocal8Bit().constData(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QByteArray path(KOVREL_PROGRAM);
        char* const arguments[] = {path.data(), nullptr};
        QList<QByteArray> variables;
        for (const QString& variable : environment.toStringList()) {
            variables << variable.toLocal8Bit();
        }
        std::vector<char*> envp;
        for (QByteArray& variable : variables) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        pid_t pid = 0;
        QCOMPARE(::posix_spawn(&pid, path.constData(), &actions, nullptr, arguments, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        // Once SIGTERM is caught, SIGPIPE is ignored and the first line has been tried by the time the loop runs.
        QTRY_VERIFY_WITH_TIMEOUT(has_signal(pid, "SigCgt:", SIGTERM), 30000);
        QVERIFY(has_signal(pid, "SigIgn:", SIGPIPE));
        ::kill(pid, SIGTERM);
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY2(WIFEXITED(status), "ended by a signal");
        QCOMPARE(WEXITSTATUS(status), 1);
        QFile error_file(errors);
        QVERIFY(error_file.open(QIODevice::ReadOnly));
        QVERIFY(error_file.readAll().contains("kovrel: cannot write to standard output\n"));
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
