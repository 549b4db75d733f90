// kovrel_screenshots OUT_FOLDER CLIP: saves PNGs of the window's four pages, of its File, Job and Presets menus
// open, of the show-commands dialog, of the busy page during a real
// two-pass job on CLIP, of the console window showing the encoder's progress, and of the outcome bar after a job
// that is done, one stopped, one whose encoder failed and one refused. Run by scripts/screenshots.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <cstdio>

#include "core/passes.h"
#include "tests/ui/window_fixture.h"
#include "ui/application.h"
#include "ui/console/console_window.h"
#include "ui/job_progress.h"
#include "ui/presets.h"

namespace {

using kovrel::ui::testing::TemporaryHome;
using kovrel::ui::testing::WindowUnderTest;

// The picture is the widget's own rendering, so windows lying over it don't show, and the ".png"
// suffix picks the format. A failure is printed and returned, not fatal, so the caller can go on
// to the next picture.
bool save(QWidget& widget, const QString& folder, const QString& name) {
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    const bool saved = widget.grab().save(path);
    std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(path));
    return saved;
}

// The window with one of its menus open: the menu is a window of its own, drawn here where it shows.
bool save_with_menu(QWidget& window, QMenuBar& bar, const char* menu_name, const QString& folder, const QString& name) {
    auto* menu = window.findChild<QMenu*>(QLatin1String(menu_name));
    // Opens the menu from the bar as a user would, so that aboutToShow runs and can fill it before
    // it is pictured.
    bar.setActiveAction(menu->menuAction());
    if (!QTest::qWaitForWindowExposed(menu)) {
        return false;
    }
    QTest::qWait(100);  // the menu's own layout after aboutToShow filled it
    const QPixmap under = window.grab();
    const QPixmap open = menu->grab();
    // The menu's top left corner in the window's coordinates, since both pictures are painted from
    // the window's corner.
    const QPoint at = menu->mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0));
    // Wide and high enough for both pictures: a 760x760 window with a 200x800 menu at (40, 25)
    // gives 760x825.
    QPixmap shot(under.size().expandedTo(QSize(at.x() + open.width(), at.y() + open.height())));
    // A new pixmap's contents are undefined, and a menu that reaches past the window leaves
    // corners that neither picture covers.
    shot.fill(Qt::transparent);
    QPainter painter(&shot);
    painter.drawPixmap(0, 0, under);
    painter.drawPixmap(at, open);
    painter.end();
    menu->close();
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    const bool saved = shot.save(path);
    std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(path));
    return saved;
}

bool save_menus_and_commands(kovrel::ui::MainWindow& window, const QString& folder) {
    auto* bar = window.findChild<QMenuBar*>(QStringLiteral("menuBar"));
    bool saved = save_with_menu(window, *bar, "fileMenu", folder, QStringLiteral("menu-file"));
    // The call stands before "&& saved" so that it still runs after an earlier picture failed; the
    // other way round, one failure would skip the rest.
    saved = save_with_menu(window, *bar, "jobMenu", folder, QStringLiteral("menu-job")) && saved;
    saved = save_with_menu(window, *bar, "presetsMenu", folder, QStringLiteral("menu-presets")) && saved;

    window.findChild<QAction*>(QStringLiteral("showCommandsAction"))->trigger();
    auto* dialog = window.findChild<QDialog*>(QStringLiteral("commandsDialog"));
    const auto* text = dialog->findChild<QPlainTextEdit*>(QStringLiteral("commandsText"));
    // The dialog can be on screen before its text is there, so the picture waits up to 30 s for a
    // command with " -o " in it. The wait keeps the event loop running.
    if (!QTest::qWaitForWindowExposed(dialog) ||
        !QTest::qWaitFor([text] { return text->toPlainText().contains(QLatin1String(" -o ")); }, 30000)) {
        return false;
    }
    saved = save(*dialog, folder, QStringLiteral("show-commands")) && saved;
    dialog->close();
    return saved;
}

// Returns 0 when every picture was saved, 1 otherwise. A failed save lets the run go on, while a
// wait that times out ends it at once. The jobs share one window and build on each other's
// settings and files, so their order matters. The temporary home is declared first and so outlives
// the window.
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
    // A preset of its own beside those Kovrel ships.
    kovrel::ui::set_next_preset_name(QStringLiteral("my phone"));
    // Done before the menus are pictured, so that the Presets menu can list the new preset.
    window.findChild<QAction*>(QStringLiteral("saveAsPresetAction"))->trigger();
    saved = save_menus_and_commands(window, folder) && saved;

    kovrel::ui::MainLoop loop(under_test.context());
    // Connected before the first job and cleared before each later one, so that an entry here
    // means the current job has ended.
    QSignalSpy outcomes(&window, &kovrel::ui::MainWindow::outcome_reported);
    kovrel::ui::ConsoleWindow& console = *under_test.context().console;
    QSignalSpy output(&console, &kovrel::ui::ConsoleWindow::output_arrived);
    const auto encode = [&window] {
        window.refs().main_register->setCurrentIndex(0);
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("encodeButton")), Qt::LeftButton);
    };
    const auto figures = [&window] { return window.findChild<QLabel*>(QStringLiteral("figuresText"))->text(); };
    // The list is looked at first because wait() counts only signals that come after it begins: an
    // outcome that arrived during an earlier wait would otherwise cost the full 300 s and be taken
    // for a failure.
    const auto wait_for_outcome = [&outcomes] { return !outcomes.isEmpty() || outcomes.wait(300000); };

    encode();
    // Wait until the encoder's progress line is on the console and Kovrel has an estimate of the time left.
    while (!console.screen_text().contains(QLatin1String("Pos:")) ||
           !figures().contains(QLatin1String("left in this pass"))) {
        // The 60 s run anew with each piece of output, so they limit the encoder's silence, not
        // the length of the job.
        if (!output.wait(60000)) {
            return 1;
        }
    }
    QTest::qWait(kovrel::ui::JobProgress::refresh_interval_ms);
    saved = save(window, folder, QStringLiteral("window-busy")) && saved;
    saved = save(console, folder, QStringLiteral("console")) && saved;
    if (!wait_for_outcome()) {
        return 1;
    }
    saved = save(window, folder, QStringLiteral("outcome-done")) && saved;

    // A job stopped in its first pass.
    outcomes.clear();
    // The finished job left its file at this same destination, so the question about replacing it
    // is answered ahead of time.
    kovrel::ui::set_next_replace_answer(kovrel::ui::ReplaceAnswer::replace);
    encode();
    // The figures alone could still be those of the job before, so the busy page must be showing
    // too.
    while (window.refs().busy_page->isHidden() || !figures().contains(QLatin1String("%"))) {
        if (!output.wait(60000)) {
            return 1;
        }
    }
    window.stop_job();
    if (!wait_for_outcome()) {
        return 1;
    }
    saved = save(window, folder, QStringLiteral("outcome-stopped")) && saved;

    // A pass whose encoder fails.
    outcomes.clear();
    const QString failing = home.file(QStringLiteral("failing-encoder"));
    QFile script(failing);
    script.open(QIODevice::WriteOnly);
    // "$*" joins the arguments with spaces: called with "-vop help" the script exits 0 and prints
    // nothing, and with any other arguments it prints two lines of error and exits 1.
    script.write(
        "#!/bin/sh\n[ \"$*\" = \"-vop help\" ] && exit 0\necho \"Cannot open file/device.\"\n"
        "echo \"Exiting... (error)\"\nexit 1\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    window.set_text(core::field("mencoder_exe"), failing.toStdString());
    // A name not used so far, so no question about replacing a file comes up.
    window.set_text(core::field("destfile"), home.file(QStringLiteral("failed.avi")).toStdString());
    encode();
    if (!wait_for_outcome()) {
        return 1;
    }
    saved = save(window, folder, QStringLiteral("outcome-failed")) && saved;

    // A job refused before anything runs.
    outcomes.clear();
    // With the working encoder's name back, what stands in the job's way is the source: nothing
    // here creates holiday.mpg.
    window.set_text(core::field("mencoder_exe"), "mencoder");
    window.set_text(core::field("srcfile"), home.file(QStringLiteral("holiday.mpg")).toStdString());
    encode();
    if (!wait_for_outcome()) {
        return 1;
    }
    saved = save(window, folder, QStringLiteral("outcome-refused")) && saved;
    return saved ? 0 : 1;
}

}  // namespace

// Exits with 2 on wrong usage, otherwise with the result of the run. The arguments are counted
// after QApplication has taken out Qt's own options, so "-platform offscreen" may be added; the
// three left are the program, the folder and the clip.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: kovrel_screenshots OUT_FOLDER CLIP\n");
        return 2;
    }
    return take_screenshots(QDir(arguments.at(1)).absolutePath(), QFileInfo(arguments.at(2)).absoluteFilePath());
}
