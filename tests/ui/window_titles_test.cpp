// The titles of Kovrel's windows as a window manager reads them, from a real X server (a private Xvfb): the
// platform layer formats the native title, so only a display shows what the user sees.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "tests/ui/window_fixture.h"
#include "tests/ui/x11_title.h"
#include "ui/application.h"
#include "ui/console/console_window.h"

namespace kovrel::ui::testing {
namespace {

// The title of a top-level widget's X window.
QString native_title(QWidget& widget) {
    const std::optional<std::string> title = x11_window_title(widget.winId());
    return title.has_value() ? QString::fromStdString(*title) : QStringLiteral("(no title)");
}

}  // namespace

class WindowTitlesTest : public QObject {
    Q_OBJECT

  private slots:
    void titles_are_the_windows_own() {
        const TemporaryHome home;
        WindowUnderTest under_test;
        describe_application();  // as start-up does once the window exists
        MainWindow& window = under_test.window();
        ConsoleWindow& console = *under_test.context().console;
        window.show();
        console.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(QTest::qWaitForWindowExposed(&console));
        QCOMPARE(native_title(window), QStringLiteral("Kovrel"));
        QCOMPARE(native_title(console), QStringLiteral("encoding..."));
    }
};

}  // namespace kovrel::ui::testing

namespace {

// Starts Xvfb on the first free display and points DISPLAY at it; its pid, or 0 when it cannot start.
pid_t start_private_display() {
    int ready[2] = {-1, -1};
    if (::pipe(ready) != 0) {
        return 0;
    }
    const pid_t server = ::fork();
    if (server == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // no server left behind should the test crash
        ::close(ready[0]);
        const std::string fd = std::to_string(ready[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    // Xvfb writes the display number once it accepts connections.
    std::string number;
    char c = 0;
    while (::read(ready[0], &c, 1) == 1 && c != '\n') {
        number.push_back(c);
    }
    ::close(ready[0]);
    if (server < 0 || number.empty()) {
        return 0;
    }
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return server;
}

}  // namespace

int main(int argc, char** argv) {
    const pid_t server = start_private_display();
    if (server == 0) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    int result = 1;
    {
        QApplication application(argc, argv);
        kovrel::ui::testing::WindowTitlesTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    return result;
}

#include "window_titles_test.moc"
