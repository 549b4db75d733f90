// Ctrl+O opens a video, as the source's own button does, and loading settings has its own key; the title names
// the settings file or preset last loaded or saved, marked once the settings differ from it.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/field_table.h"
#include "prefs/settings_file.h"
#include "tests/support/tiny_video.h"
#include "tests/ui/window_fixture.h"
#include "ui/console/console_window.h"
#include "ui/gadgets.h"

namespace kovrel::ui::testing {
namespace {

// A wrong object name stops the run at once with that name, so the pointer returned can be used
// unchecked.
QAction* action(const MainWindow& window, const char* name) {
    auto* found = window.findChild<QAction*>(QLatin1String(name));
    if (found == nullptr) {
        qFatal("no action %s", name);
    }
    return found;
}

// The entry of the menu `menu_name` with `text`, as the menu lists it when it opens.
QAction* entry(const MainWindow& window, const char* menu_name, const QString& text) {
    // The signal comes before the search because the menu brings its entries up to date when it is
    // about to open. The text has to match in full, and the first match wins; with none, qFatal
    // ends the program, so nothing is returned after it.
    auto* menu = window.findChild<QMenu*>(QLatin1String(menu_name));
    emit menu->aboutToShow();
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    qFatal("no entry %s", qPrintable(text));
}

// The file is closed as it goes out of scope on return, so the caller gets the path of a video
// that is completely written.
QString write_video(const QString& path) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(test_support::tiny_video.data(), static_cast<qint64>(test_support::tiny_video.size()));
    return path;
}

}  // namespace

class OpenAndTitleTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TemporaryHome> home_;

  private slots:
    void initTestCase() { home_ = std::make_unique<TemporaryHome>(); }

    // Compares the order as well as the keys: opening a video has to be the very first action, and
    // loading settings has to stay in the menu under its own shortcut. The & in the texts marks
    // the letter to press and is part of what text() returns.
    void the_file_menu_opens_a_video_first() {
        WindowUnderTest under_test;
        const MainWindow& window = under_test.window();
        const QList<QAction*> file = window.findChild<QMenu*>(QStringLiteral("fileMenu"))->actions();
        QCOMPARE(file.first(), action(window, "openVideoAction"));
        QCOMPARE(file.first()->text(), QStringLiteral("&Open video …"));
        QCOMPARE(file.first()->shortcut(), QKeySequence(QKeySequence::Open));
        QVERIFY(file.contains(action(window, "loadAction")));
        QCOMPARE(action(window, "loadAction")->text(), QStringLiteral("&load ..."));
        QCOMPARE(action(window, "loadAction")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    }

    // Ctrl+O asks what the source's button asks, and the video picked is the source, also after a DVD was chosen.
    void ctrl_o_picks_the_source_as_its_button_does() {
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        // The shortcuts below reach the window only while it is the active one, so the test waits
        // for that first.
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QString first = write_video(home_->file(QStringLiteral("first.avi")));
        const QString second = write_video(home_->file(QStringLiteral("second film.avi")));

        // The button's question is kept as the measure for the key's. An optional tells "never
        // asked" from a question with empty parts, so a click that opens no dialog fails at
        // has_value().
        std::optional<RequesterQuestion> by_button;
        set_next_requester_answer([&by_button, &first](const RequesterQuestion& question) {
            by_button = question;
            return first;
        });
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("srcfileButton")), Qt::LeftButton);
        QVERIFY(by_button.has_value());
        QCOMPARE(window.text(core::field("srcfile")), first.toStdString());

        // The source is switched to a DVD so that there is something to switch back: picking a
        // video with the key has to set source_type to 0 and show the file's group again, besides
        // filling in the path.
        window.set_number(core::field("source_type"), 1);  // a DVD
        const std::string load_path = window.text(core::field("load_path"));
        std::optional<RequesterQuestion> by_key;
        set_next_requester_answer([&by_key, &second](const RequesterQuestion& question) {
            by_key = question;
            return second;
        });
        QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
        QVERIFY(by_key.has_value());
        QCOMPARE(by_key->title, by_button->title);
        QCOMPARE(by_key->mode, RequesterMode::open_file);
        QCOMPARE(by_key->filters, by_button->filters);
        QCOMPARE(by_key->start, first);  // it opens on the source it replaces, as the button's dialog does
        QCOMPARE(window.text(core::field("srcfile")), second.toStdString());
        QCOMPARE(window.number(core::field("source_type")), 0);
        QVERIFY(!window.refs().srcfile_group->isHidden());
        QCOMPARE(window.text(core::field("load_path")), load_path);  // no settings file was asked for

        // Cancelled: nothing changes.
        set_next_requester_answer([](const RequesterQuestion&) { return QString(); });
        QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(window.text(core::field("srcfile")), second.toStdString());
    }

    // The steps are one story, not separate cases: each starts from the state the one before it
    // left, so they cannot be reordered or taken out singly. The mark follows from comparing
    // values, not from whether something was touched: vqscale going from 5 to 17 sets it, and
    // going back to 5 clears it.
    void title_names_the_settings_last_loaded_and_marks_a_change() {
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        const ConsoleWindow& console = *under_test.context().console;
        QCOMPARE(window.windowTitle(), QStringLiteral("Kovrel"));

        core::EncodeSettings phone;
        phone.vqscale = 5;
        const QString phone_file = home_->file(QStringLiteral("phone.prefs"));
        write_settings_file(phone_file, phone);
        // Has to differ from the 5 in phone.prefs, or the step that changes it would change
        // nothing.
        const int32_t vqscale = 17;
        const QString preset = QStringLiteral("MPEG-4 two passes at 1000 kbps");
        struct Step {
            const char* what;
            std::function<void()> act;
            QString title;
        };
        // The lambdas hold references to the locals above and run in the loop below, while those
        // are still alive. The source counts as a change against a settings file, which stores it,
        // but not against a preset, which does not touch it. A load that fails leaves both name
        // and mark alone, and the default settings file is never named: saving to it brings back
        // the bare "Kovrel".
        const std::vector<Step> steps{
            {"a change to the default settings", [&] { window.set_number(core::field("vqscale"), vqscale); },
             QStringLiteral("Kovrel *")},
            {"a settings file loaded",
             [&] {
                 set_next_requester_path(phone_file);
                 action(window, "loadAction")->trigger();
             },
             QStringLiteral("Kovrel — phone.prefs")},
            {"a change", [&] { window.set_number(core::field("vqscale"), vqscale); },
             QStringLiteral("Kovrel — phone.prefs *")},
            {"the change undone", [&] { window.set_number(core::field("vqscale"), phone.vqscale); },
             QStringLiteral("Kovrel — phone.prefs")},
            {"a source picked, which the file holds too",
             [&] { window.set_text(core::field("srcfile"), "/videos/film.mkv"); },
             QStringLiteral("Kovrel — phone.prefs *")},
            {"saved as another file",
             [&] {
                 set_next_requester_path(home_->file(QStringLiteral("mine.prefs")));
                 action(window, "saveAsAction")->trigger();
             },
             QStringLiteral("Kovrel — mine.prefs")},
            {"a preset loaded", [&] { entry(window, "presetsMenu", preset)->trigger(); },
             QStringLiteral("Kovrel — ") + preset},
            {"another source, which a preset leaves alone",
             [&] { window.set_text(core::field("srcfile"), "/videos/other.mkv"); },
             QStringLiteral("Kovrel — ") + preset},
            {"a change the preset made", [&] { window.set_number(core::field("vbitrate"), 2000); },
             QStringLiteral("Kovrel — ") + preset + QStringLiteral(" *")},
            {"a load that fails",
             [&] {
                 set_next_requester_path(home_->file(QStringLiteral("not there.prefs")));
                 action(window, "loadAction")->trigger();
             },
             QStringLiteral("Kovrel — ") + preset + QStringLiteral(" *")},
            {"the default settings file saved", [&] { window.save_to(prefs::default_settings_path); },
             QStringLiteral("Kovrel")},
        };
        for (const Step& step : steps) {
            step.act();
            // The message gives the step and the title actually found, as one loop checks them all
            // and the line number would not tell which step failed.
            QVERIFY2(window.windowTitle() == step.title,
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(step.what), window.windowTitle())));
        }
        // The console is a window of its own, and its title has to come through all the steps
        // unchanged.
        QCOMPARE(console.windowTitle(), QStringLiteral("encoding..."));
    }
};

}  // namespace kovrel::ui::testing

// Provides main with a QApplication; the moc output follows because the test class lives in this
// source file.
QTEST_MAIN(kovrel::ui::testing::OpenAndTitleTest)
#include "open_and_title_test.moc"
