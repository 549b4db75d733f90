/*
 * Moves the process into a throw-away home, starts and stops a real main window there, and
 * supplies helpers for settings files, external tools and the offscreen screen. TemporaryHome
 * changes process-wide environment variables, so it must exist before a WindowUnderTest is built,
 * because the window reads its default settings file from that home. WindowUnderTest keeps the
 * context and message sink alive around the window it owns. Shutting down hands the window over
 * and clears the test seams, which are shared between tests.
 */
#include "tests/ui/window_fixture.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QProcess>
#include <QTest>

#include "core/field_access.h"
#include "prefs/settings_file.h"
#include "ui/application.h"
#include "ui/console/console_window.h"

namespace kovrel::ui::testing {

TemporaryHome::TemporaryHome() {
    qputenv("HOME", folder_.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", folder_.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CACHE_HOME", folder_.filePath(QStringLiteral("cache")).toUtf8());
    // A job's end notifies the desktop when the window is not active, as offscreen it never is: not the real one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder_.filePath(QStringLiteral("no-bus")).toUtf8());
    // QFile creates files but not folders, so a default settings file could not be written without
    // this one.
    QDir(folder_.path()).mkpath(QStringLiteral("config"));
    QDir::setCurrent(folder_.path());
}

QString TemporaryHome::default_settings_file() const {
    return folder_.filePath(QStringLiteral("config/Kovrel.prefs"));
}

WindowUnderTest::WindowUnderTest() {
    if (!acquire_resources(context_)) {
        qFatal("the window's resources cannot be acquired");
    }
    // The resources come first because the window receives the context that holds them; the
    // context then gets a plain pointer back, while window_ stays the owner.
    window_ = MainWindow::create(&context_, out_);
    context_.window = window_.get();
}

WindowUnderTest::~WindowUnderTest() {
    shut_down();
}

void WindowUnderTest::shut_down() {
    // Makes a second call harmless, as when the destructor runs after a test's own shut_down.
    if (window_ == nullptr) {
        return;
    }
    // A console that output has brought up waits for the user at shut-down; this user closes it at once.
    if (context_.console != nullptr && console_closed_) {
        ConsoleWindow* console = context_.console.get();
        // Queued, so the close runs from the event loop once the shut-down below is waiting, not
        // before it; Qt drops the call if the console is destroyed first.
        QMetaObject::invokeMethod(
            console, [console] { console->close(); }, Qt::QueuedConnection);
    }
    ui::shut_down(context_, std::move(window_));
    reset_test_seams();
}

void write_settings_file(const QString& path, const core::EncodeSettings& settings, int lines) {
    core::EncodeSettings copy = settings;
    core::SettingsAccess access(copy);
    core::StringSink messages;
    const std::string file = path.toStdString();
    if (!prefs::save_settings_file(access, file, messages)) {
        qFatal("cannot write %s", file.c_str());
    }
    std::string text = read_file(path);
    size_t end = 0;
    for (int i = 0; i < lines; ++i) {
        // Moves `end` just past the next newline: in "ab\ncd\n" one line gives 3 and keeps "ab\n".
        // The text must hold at least `lines` newlines.
        end = text.find('\n', end) + 1;
    }
    QFile out(path);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(text.data(), static_cast<qint64>(end));
}

std::string read_file(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        return {};
    }
    return in.readAll().toStdString();
}

QString run_tool(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(120000) || tool.exitCode() != 0) {
        return QStringLiteral("failed: ") + QString::fromLocal8Bit(tool.readAllStandardError());
    }
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

bool use_offscreen_screen(const QTemporaryDir& folder, const char* name, int width, int height) {
    const QString config = folder.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    const QByteArray screen = QStringLiteral(R"({"screens": [{"name": "%1", "x": 0, "y": 0, "width": %2, "height": %3,
                       "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                                  .arg(QLatin1String(name))
                                  .arg(width)
                                  .arg(height)
                                  .toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(screen) < 0) {
        return false;
    }
    // Closing flushes the buffered text to disk before the platform plugin is pointed at it.
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toUtf8());
    return true;
}

}  // namespace kovrel::ui::testing
