// The notification at the end of a job, as the desktop's notification service receives it on a session bus of
// the test's own, and what notifying does on a machine without a bus or without a service.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/desktop_notifier.h"

namespace kovrel::ui::testing {
namespace {

// Set in the environment of the test's own child, which notifies once and ends.
constexpr const char* notify_once_variable = "KOVREL_TEST_NOTIFY_ONCE";

const QString notifications_service = QStringLiteral("org.freedesktop.Notifications");
const QString notifications_path = QStringLiteral("/org/freedesktop/Notifications");

QDBusMessage bus_id_call() {
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                          QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
}

// Stands in for the desktop's notification service. It has a connection of its own: Qt hands a call between
// objects of one connection over without the bus, and the notifier's calls must go through the bus.
class NotificationService final : public QDBusVirtualObject {
    Q_OBJECT
  public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.isReplyRequired()) {
            connection.send(message.createReply(QVariant::fromValue(1U)));
        }
        // Qt may call this on its own thread; the test reads the calls on its own.
        QMetaObject::invokeMethod(
            this,
            [this, message] {
                calls.append(message);
                emit called();
            },
            Qt::QueuedConnection);
        return true;
    }
    QString introspect(const QString& /*path*/) const override { return {}; }

    QList<QDBusMessage> calls;

  signals:
    void called();
};

}  // namespace

class DesktopNotifierTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // Every notification of this test goes to the bus main() started, never to the desktop of whoever runs
        // it: the session connection Qt made must be one that bus knows, held by this process.
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY2(bus.isConnected(), qPrintable(bus.lastError().message()));
        const QString probe_name = QStringLiteral("probe");
        const QDBusConnection probe =
            QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), probe_name);
        const auto disconnect = qScopeGuard([&] { QDBusConnection::disconnectFromBus(probe_name); });
        QCOMPARE(probe.interface()->servicePid(bus.baseService()).value(), QCoreApplication::applicationPid());
    }

    void notification_reaches_the_service() {
        const QString connection_name = QStringLiteral("notification service");
        QDBusConnection service_bus =
            QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), connection_name);
        // The name is given back with a round trip of its own: the bus lets go of a closed connection's names only
        // some time later, and the next test must find the service gone.
        const auto disconnect = qScopeGuard([&] {
            service_bus.unregisterService(notifications_service);
            QDBusConnection::disconnectFromBus(connection_name);
        });
        QVERIFY2(service_bus.isConnected(), qPrintable(service_bus.lastError().message()));
        NotificationService service;
        QVERIFY(service_bus.registerVirtualObject(notifications_path, &service));
        QVERIFY(service_bus.registerService(notifications_service));
        QSignalSpy called(&service, &NotificationService::called);

        const QString summary = QStringLiteral("Kovrel: job done");
        const QString body = QStringLiteral("done: /tmp/Ferien am Meer – été.avi (12 MB)");
        DesktopNotifier().notify(summary, body);

        QVERIFY2(called.wait(), "no call reached the notification service");
        QCOMPARE(service.calls.size(), 1);
        const QDBusMessage& call = service.calls.front();
        QCOMPARE(call.path(), notifications_path);
        QCOMPARE(call.interface(), notifications_service);
        QCOMPARE(call.member(), QStringLiteral("Notify"));
        // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
        QCOMPARE(call.signature(), QStringLiteral("susssasa{sv}i"));
        const QList<QVariant> arguments = call.arguments();
        QCOMPARE(arguments.size(), 8);
        QCOMPARE(arguments.at(0).toString(), QStringLiteral("Kovrel"));
        QCOMPARE(arguments.at(1).toUInt(), 0U);                          // a new notification, replacing none
        QCOMPARE(arguments.at(2).toString(), QStringLiteral("kovrel"));  // the icon ui/ installs
        QCOMPARE(arguments.at(3).toString(), summary);
        QCOMPARE(arguments.at(4).toString(), body);
        QCOMPARE(qdbus_cast<QStringList>(arguments.at(5)), QStringList());
        // The launcher ui/ installs is kovrel.desktop.
        QCOMPARE(qdbus_cast<QVariantMap>(arguments.at(6)).value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("kovrel"));
        QCOMPARE(arguments.at(7).toInt(), -1);  // the service's own timeout
    }

    void without_a_bus_or_a_service_nothing_is_printed_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("no session bus") << QStringLiteral("unix:path=/nonexistent/kovrel-test-bus");
        QTest::newRow("a bus without a notification service") << qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    }

    // In a child of its own, since Qt connects to the session bus once per process.
    void without_a_bus_or_a_service_nothing_is_printed() {
        QFETCH(QString, address);
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(notifications_service).value());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(notify_once_variable), QStringLiteral("1"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        // Kovrel's own output, without the debugging switches of whoever runs the tests.
        environment.remove(QStringLiteral("QT_LOGGING_RULES"));
        environment.remove(QStringLiteral("QDBUS_DEBUG"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QVERIFY2(child.waitForFinished(60000), "notifying did not return");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput(), QByteArray());
        QCOMPARE(child.readAllStandardError(), QByteArray());
    }
};

}  // namespace kovrel::ui::testing

namespace {

// Notifies once, on whatever DBUS_SESSION_BUS_ADDRESS names.
int notify_once(int argc, char** argv) {
    const QCoreApplication application(argc, argv);
    kovrel::ui::DesktopNotifier().notify(QStringLiteral("Kovrel: job done"), QStringLiteral("done: out.avi (1 KB)"));
    // The bus answers in order: once this round trip is back, anything the notification brought back has
    // arrived too, and whatever Qt would print about it has been printed.
    QDBusConnection::sessionBus().call(kovrel::ui::testing::bus_id_call());
    QCoreApplication::processEvents();
    return 0;
}

// A session bus with no services to start (none of the machine's may show up) on which anyone may own any name.
QByteArray bus_config(const QString& socket_dir) {
    return QStringLiteral(
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:dir=%1</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\"/>\n"
               "    <allow receive_type=\"*\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n")
        .arg(socket_dir)
        .toUtf8();
}

// The daemon's complaints (as root it cannot raise its descriptor limit) go to a file, shown only when it fails.
QString bus_log_path(const QTemporaryDir& dir) {
    return dir.filePath(QStringLiteral("dbus-daemon.log"));
}

// Starts dbus-daemon with its socket and configuration in `dir` and points DBUS_SESSION_BUS_ADDRESS at it,
// before anything connects to a session bus; its pid, or 0 when it cannot start.
pid_t start_private_bus(const QTemporaryDir& dir) {
    const QString config_path = dir.filePath(QStringLiteral("session.conf"));
    QFile config(config_path);
    if (!config.open(QIODevice::WriteOnly) || config.write(bus_config(dir.path())) < 0 || !config.flush()) {
        return 0;
    }
    config.close();
    int ready[2] = {-1, -1};
    if (::pipe(ready) != 0) {
        return 0;
    }
    const std::string config_option = "--config-file=" + config_path.toStdString();
    const std::string log_path = bus_log_path(dir).toStdString();
    const pid_t daemon = ::fork();
    if (daemon == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // no bus left behind should the test crash
        ::close(ready[0]);
        const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (log >= 0) {
            ::dup2(log, STDERR_FILENO);
        }
        const std::string address_option = "--print-address=" + std::to_string(ready[1]);
        ::execlp("dbus-daemon", "dbus-daemon", "--nofork", config_option.c_str(), address_option.c_str(),
                 static_cast<char*>(nullptr));
        ::dprintf(STDERR_FILENO, "cannot run dbus-daemon: %s\n", std::strerror(errno));
        ::_exit(127);
    }
    ::close(ready[1]);
    // dbus-daemon writes its address once it accepts connections.
    std::string address;
    char c = 0;
    while (::read(ready[0], &c, 1) == 1 && c != '\n') {
        address.push_back(c);
    }
    ::close(ready[0]);
    if (daemon < 0) {
        return 0;
    }
    if (address.empty()) {
        ::kill(daemon, SIGTERM);
        ::waitpid(daemon, nullptr, 0);
        return 0;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    return daemon;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(kovrel::ui::testing::notify_once_variable)) {
        return notify_once(argc, argv);
    }
    const QTemporaryDir bus_dir;
    const pid_t daemon = bus_dir.isValid() ? start_private_bus(bus_dir) : 0;
    if (daemon == 0) {
        QFile log(bus_log_path(bus_dir));
        const QByteArray complaints = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        std::fprintf(stderr, "dbus-daemon did not start\n%s", complaints.constData());
        return 1;
    }
    int result = 1;
    {
        const QCoreApplication application(argc, argv);
        kovrel::ui::testing::DesktopNotifierTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    ::kill(daemon, SIGTERM);
    ::waitpid(daemon, nullptr, 0);
    return result;
}

#include "desktop_notifier_test.moc"
