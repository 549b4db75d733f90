// kovrel_screenshots OUT_FOLDER CLIP: saves PNGs of the window's four pages, of the busy page during a real
// two-pass job on CLIP, and of the console window showing the encoder's progress. Run by scripts/screenshots.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <cstdio>

#include "core/passes.h"
#include "tests/ui/window_fixture.h"
#include "ui/application.h"
#include "ui/console/console_window.h"

namespace {

using kovrel::ui::testing::TemporaryHome;
using kovrel::ui::testing::WindowUnderTest;

bool save(QWidget& widget, const QString& folder, const QString& name) {
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    const bool saved = widget.grab().save(path);
    std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(path));
    return saved;
}

int take_screenshots(const QString& folder, const QString& clip) {
    const TemporaryHome home;
    WindowUnderTest under_test;
    kovrel::ui::MainWindow& window = under_test.window();
    namespace core = kovrel::core;
    window.set_text(core::field("srcfile"), clip.toStdString());
    window.set_text(core::field("destfile"), home.file(QStringLiteral("screenshot.avi")).toStdString());
    window.set_number(core::field("autopass"), core::passes::two);
    window.set_number(core::field("vqscale_enabled"), 0);
    window.set_number(core::field("vbitrate_enabled"), 1);
    window.set_number(core::field("vbitrate"), 1200);
    window.set_number(core::field("audio_codec"), core::audio::mp3lame);
    window.set_number(core::field("mp3_type"), core::mp3::vbr);
    window.set_number(core::field("effects_enabled"), 1);
    window.resize(760, 760);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return 1;
    }
    bool saved = true;
    QTabWidget& pages = *window.refs().main_register;
    for (int i = 0; i < pages.count(); ++i) {
        pages.setCurrentIndex(i);
        saved = save(window, folder, QStringLiteral("window-") + pages.tabText(i)) && saved;
    }
    pages.setCurrentIndex(0);

    kovrel::ui::MainLoop loop(under_test.context());
    QSignalSpy completions(&loop, &kovrel::ui::MainLoop::completion_taken);
    kovrel::ui::ConsoleWindow& console = *under_test.context().console;
    QSignalSpy output(&console, &kovrel::ui::ConsoleWindow::outputArrived);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("encodeButton")), Qt::LeftButton);
    // Wait until the encoder's progress line is on the console.
    while (!console.screenText().contains(QLatin1String("Pos:"))) {
        if (!output.wait(60000)) {
            return 1;
        }
    }
    saved = save(window, folder, QStringLiteral("window-busy")) && saved;
    saved = save(console, folder, QStringLiteral("console")) && saved;
    while (!window.refs().busy_page->isHidden()) {
        if (!completions.wait(300000)) {
            return 1;
        }
    }
    return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: kovrel_screenshots OUT_FOLDER CLIP\n");
        return 2;
    }
    return take_screenshots(QDir(arguments.at(1)).absolutePath(), QFileInfo(arguments.at(2)).absoluteFilePath());
}
