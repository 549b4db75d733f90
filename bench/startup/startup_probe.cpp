// kovrel_startup_probe: Kovrel itself, with a hook that notes when its window is shown and the event loop first
// has nothing to do, then ends it with Ctrl-C. The time (nanoseconds since the epoch) and the peak resident
// memory so far go to the file named by KOVREL_STARTUP_REPORT. Used by bench/startup/run.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFile>
#include <QWindow>
#include <chrono>
#include <csignal>

#include "ui/application.h"
#include "ui/main_window.h"

namespace {

QByteArray peak_resident_kb() {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0);
        }
    }
    return "0";
}

bool main_window_shown() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<kovrel::ui::MainWindow*>(widget) != nullptr && widget->isVisible() &&
            widget->windowHandle() != nullptr && widget->windowHandle()->isExposed()) {
            return true;
        }
    }
    return false;
}

void report_when_idle() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [] {
        static bool reported = false;
        if (reported || !main_window_shown()) {
            return;
        }
        reported = true;
        const auto now_ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        QFile report(qEnvironmentVariable("KOVREL_STARTUP_REPORT"));
        if (report.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            report.write("idle_ns=" + QByteArray::number(static_cast<qint64>(now_ns)) +
                         " peak_kb=" + peak_resident_kb() + "\n");
        }
        std::raise(SIGINT);
    });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(report_when_idle)

int main() {
    return kovrel::ui::run_kovrel();
}
