// The main window offscreen: its tree, its start-up with and without a default settings file, its rules after
// sequences of user actions and loads, its limited strings, and its save and load commands.
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <map>
#include <memory>

#include "core/field_access.h"
#include "core/field_table.h"
#include "prefs/settings_file.h"
#include "tests/ui/window_fixture.h"
#include "ui/desktop_settings.h"
#include "ui/gadgets.h"
#include "ui/outcome_bar.h"
#include "ui/shown_state.h"

namespace kovrel::ui::testing {
namespace {

// The order is that of the source_type values: 0 the video file, 1 dvd, 2 vcd, 3 sequence. The
// index also selects the matching entry of source_rows_shown, so reordering one without the other
// breaks the comparison.
std::array<QWidget*, 4> source_rows(const WindowRefs& refs) {
    return {refs.srcfile_group, refs.dvd_group, refs.vcd_group, refs.sequence_group};
}

// Compares what the window shows and enables, as the user meets it, with the shown state of the settings it holds.
void compare_with_invariants(const MainWindow& window, const QString& step) {
    // The expectation is derived from the window's own settings, so this checks that the widgets
    // agree with the values, not that the values are the right ones. Tests that care about the
    // values compare current_settings() themselves.
    const ShownState expected = shown_state(window.current_settings());
    const WindowRefs& refs = window.refs();
    const std::array<QWidget*, 4> rows = source_rows(refs);
    for (size_t i = 0; i < rows.size(); ++i) {
        // isHidden() reports whether the row itself was hidden, regardless of its parents. A row
        // on a page that is not in front, or in a window not shown yet, therefore still counts as
        // shown, where isVisible() would say no.
        QVERIFY2(!rows.at(i)->isHidden() == expected.source_rows_shown.at(i),
                 qPrintable(step + QStringLiteral(": ") + rows.at(i)->objectName()));
    }
    const std::array<std::pair<QWidget*, bool>, 3> groups{{{refs.lavc_group, expected.lavc_group},
                                                           {refs.mp3_group, expected.mp3_group},
                                                           {refs.effects_register, expected.effects_register}}};
    for (const auto& [group, enabled] : groups) {
        QVERIFY2(group->isEnabled() == enabled, qPrintable(step + QStringLiteral(": ") + group->objectName()));
    }
    for (const core::FieldInfo& f : core::fields()) {
        const QWidget* gadget = refs.gadget(f);
        // isEnabled() is false as soon as an ancestor is disabled, so usable() has to account for
        // the groups as well as for the gadget's own check mark.
        QVERIFY2(gadget->isEnabled() == usable(expected, f),
                 qPrintable(step + QStringLiteral(": ") + gadget->objectName()));
        if (const auto* cycle = qobject_cast<const QComboBox*>(gadget); cycle != nullptr) {
            // A combo box with no current entry has index -1 and shows blank. Loading an index
            // beyond the list must not leave it in that state.
            QVERIFY2(cycle->currentIndex() >= 0, qPrintable(step + QStringLiteral(": ") + gadget->objectName()));
        }
    }
}

// What the message bar tells, a line each as standard output has it; empty while the bar is hidden.
QString told_in_bar(const MainWindow& window) {
    const OutcomeBar* bar = window.refs().outcome_bar;
    if (bar->isHidden()) {
        return {};
    }
    // The details label is looked up by object name and comes first, the bar's own text last: "bad
    // file" and "load def file failed" become "bad file\nload def file failed\n", the same text
    // the sink receives.
    const QString details = window.findChild<QLabel*>(QStringLiteral("outcomeDetailsText"))->text();
    return (details.isEmpty() ? QString() : details + QLatin1Char('\n')) + bar->text() + QLatin1Char('\n');
}

// What a failed save or load prints is told in the bar too; what worked is not.
QString told_for(const QString& printed) {
    // The leading space makes this match "save went wrong\n" and "load went wrong\n" with whatever
    // lines precede them; "saved ok\n", "load ok\n" and an empty text give an empty string.
    return printed.endsWith(QLatin1String(" went wrong\n")) ? printed : QString();
}

// Brings the pages holding `gadget` to the front, as a user would before using it.
void bring_to_front(const MainWindow& window, QWidget* gadget) {
    // The outer register is handled before the inner one. For a gadget on an effects page this
    // turns the main register to the page containing it and then the effects register to its tab;
    // for a gadget elsewhere no inner tab contains it, so the inner register stays put.
    for (QTabWidget* tabs : {window.refs().main_register, window.refs().effects_register}) {
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->widget(i)->isAncestorOf(gadget)) {
                tabs->setCurrentIndex(i);
            }
        }
    }
}

// A settings file: the built-in values with some lines replaced by raw text ("name=line,name=line").
QString settings_file_with(const QString& path, const QString& changes) {
    write_settings_file(path, core::EncodeSettings());
    QStringList lines = QString::fromStdString(read_file(path)).split(QLatin1Char('\n'));
    QStringList change_list = changes.split(QLatin1Char(','));
    // An empty `changes` splits into one empty string; dropping it leaves the built-in file as it
    // is.
    change_list.removeAll(QString());
    for (const QString& change : change_list) {
        const QString name = change.section(QLatin1Char('='), 0, 0);
        const core::FieldInfo& f = core::field(name.toStdString());
        // file_line counts from 1 and the list from 0. For "video_codec=7" the field's line
        // becomes the raw text "7", unchecked, which lets tests write values that the gadgets
        // would refuse. Everything after the first '=' is kept, but a value cannot contain a
        // comma, since commas separate the changes.
        lines[f.file_line - 1] = change.section(QLatin1Char('='), 1);
    }
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(lines.join(QLatin1Char('\n')).toUtf8());
    return path;
}

// Where the window keeps its place: Kovrel.conf in the configuration folder.
QSettings window_places() {
    // QSettings cannot be copied, so the object is passed straight through to the caller. Callers
    // use it as a temporary, and its destructor writes pending changes out at the end of the
    // statement.
    return desktop_settings();
}
constexpr const char* geometry_key = "GRAB/geometry";

// A window place in the form QWidget::saveGeometry writes (version 3.0), with any rectangle in it.
QByteArray saved_geometry(const QRect& place) {
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The stream version fixes how a QRect is encoded, so the reader in saved_frame must set the
    // same one.
    stream.setVersion(QDataStream::Qt_4_0);
    // The width of each variable decides how many bytes go into the stream, so these types are
    // part of the format and cannot be changed to plain int or bool.
    const quint32 magic = 0x1D9D0CB;
    const quint16 major = 3;
    const quint16 minor = 0;
    const qint32 screen = 0;
    const quint8 maximized = 0;
    const quint8 full_screen = 0;
    // On restoring, Qt compares the stored screen width with the present one and refuses the place
    // if they differ widely. Storing the real width leaves the rectangle as the reason a place is
    // turned down.
    const qint32 screen_width = QGuiApplication::primaryScreen()->geometry().width();
    // The rectangle is written three times: as the frame, as the normal geometry and, at the end,
    // as the geometry inside the frame. Tests thus need not care which of them the restoring code
    // looks at.
    stream << magic << major << minor << place << place << screen << maximized << full_screen << screen_width << place;
    return bytes;
}

// The frame rectangle of a place in that form.
QRect saved_frame(const QByteArray& bytes) {
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    QRect frame;
    // Reading stops after the first rectangle, which is the frame; the header fields are read only
    // to get past them.
    stream >> magic >> major >> minor >> frame;
    return frame;
}

bool on_a_screen(const QRect& place) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        // Overlapping one screen by any part is enough. QRect::intersects normalizes its
        // rectangles, so a negative width or height is judged by the area it spans.
        if (screen->availableGeometry().intersects(place)) {
            return true;
        }
    }
    return false;
}

void click_load_with(MainWindow& window, const QString& path) {
    bring_to_front(window, window.findChild<QPushButton*>(QStringLiteral("loadButton")));
    // The answer has to be in place before the click, because the click itself asks for the path.
    // The button's page is brought forward first, as the click is sent to the button like a
    // user's.
    set_next_requester_path(path);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("loadButton")), Qt::LeftButton);
}

// One step of a sequence: "choose NAME INDEX", "check NAME on|off" or "load NAME=LINE,...".
void perform(WindowUnderTest& under_test, const QString& step, const QString& scratch_file) {
    MainWindow& window = under_test.window();
    QStringList words = step.split(QLatin1Char(' '));
    words.removeAll(QString());
    if (words.at(0) == QLatin1String("load")) {
        // Messages from the start or from earlier steps are dropped, so the comparison below sees
        // this load alone.
        under_test.out().clear();
        // value(1) yields an empty string when nothing follows "load", which loads the unchanged
        // built-in file. The scratch file is rewritten at every load step.
        click_load_with(window, settings_file_with(scratch_file, words.value(1)));
        QCOMPARE(under_test.out().text(), std::string("load ok\n"));
        return;
    }
    QWidget* gadget = window.refs().gadget(words.at(1).toStdString());
    bring_to_front(window, gadget);
    QVERIFY2(gadget->isEnabled(), qPrintable(step + QStringLiteral(": a user cannot reach a disabled gadget")));
    if (words.at(0) == QLatin1String("choose")) {
        auto* cycle = qobject_cast<QComboBox*>(gadget);
        const int index = words.at(2).toInt();
        // Home selects entry 0 whatever was chosen before, and each Down moves one further.
        // "choose audio_codec 2" therefore passes through 0 and 1 on its way, so the rules also
        // run for the choices in between, as they do for a keyboard user.
        QTest::keyClick(cycle, Qt::Key_Home);
        for (int i = 0; i < index; ++i) {
            QTest::keyClick(cycle, Qt::Key_Down);
        }
        QCOMPARE(cycle->currentIndex(), index);
    } else {
        auto* check = qobject_cast<QCheckBox*>(gadget);
        const bool on = words.at(2) == QLatin1String("on");
        // Space toggles the mark, so it is pressed only when the state differs; pressing it
        // without looking would turn an already correct mark the wrong way.
        if (check->isChecked() != on) {
            QTest::keyClick(check, Qt::Key_Space);
        }
        QCOMPARE(check->isChecked(), on);
    }
}

}  // namespace

// Each test that needs a window builds its own WindowUnderTest, while the home folder is shared by
// the whole run. Only the default settings file is removed between tests; the saved window place
// and other files written there stay, so a test that depends on their absence must remove them
// itself.
class WindowTest : public QObject {
    Q_OBJECT

  private:
    // Held by pointer because the home is made in initTestCase, not when the test object is
    // constructed; it then lasts until the test object goes.
    std::unique_ptr<TemporaryHome> home_;

  private slots:
    void initTestCase() { home_ = std::make_unique<TemporaryHome>(); }
    // Qt Test calls this before each test function and again before each data row, so a window
    // starts without a default file unless the test writes one. QFile::remove does not remove a
    // folder.
    void init() { QFile::remove(home_->default_settings_file()); }

    void creation_without_context_learns_mui() {
        core::StringSink out;
        // Without a context there is nothing to build on, so create gives back no window and
        // reports through the sink it was handed.
        QVERIFY(MainWindow::create(nullptr, out) == nullptr);
        QCOMPARE(out.text(), std::string("learn mui!\n"));
    }

    void tree_has_its_pages_rows_and_names() {
        WindowUnderTest under_test;
        const MainWindow& window = under_test.window();
        const WindowRefs& refs = window.refs();
        QCOMPARE(window.windowTitle(), QStringLiteral("Kovrel"));
        QStringList pages;
        for (int i = 0; i < refs.main_register->count(); ++i) {
            pages << refs.main_register->tabText(i);
        }
        QCOMPARE(pages, QStringList({"inout", "video", "audio", "effects", "formats", "queue"}));
        QCOMPARE(refs.effects_register->tabText(0), QStringLiteral("scale/crop"));
        QCOMPARE(refs.effects_register->tabText(1), QStringLiteral("flip/mirror/rotate"));

        const auto* grid = qobject_cast<QGridLayout*>(refs.lavc_group->layout());
        // Row 0 is the autopass row; the 25 rows after it carry their check mark in column 2,
        // which the loop checks by casting what sits there.
        QCOMPARE(grid->rowCount(), 26);
        QCOMPARE(grid->columnCount(), 3);
        QCOMPARE(qobject_cast<QLabel*>(grid->itemAtPosition(0, 0)->widget())->text(), QStringLiteral("autopass"));
        for (int row = 1; row < 26; ++row) {
            QVERIFY(qobject_cast<QCheckBox*>(grid->itemAtPosition(row, 2)->widget()) != nullptr);
        }
        for (QWidget* row : {refs.vcd_group, refs.sequence_group}) {
            const QList<QLabel*> labels = row->findChildren<QLabel*>();
            QCOMPARE(labels.size(), 1);
            QCOMPARE(labels.at(0)->text(), QStringLiteral("not yet"));
        }
        QStringList dvd_labels;
        for (const QLabel* label : refs.dvd_group->findChildren<QLabel*>()) {
            // Captions are tied to their input by a buddy, so this filter keeps those and leaves
            // out other labels in the group.
            if (label->buddy() != nullptr) {
                dvd_labels << label->text();
            }
        }
        QCOMPARE(dvd_labels, QStringList({"dvd title:", "device:", "unit:"}));

        // The two paths are fields like the others and so need a gadget to hold their text, but
        // the user is not shown them.
        QVERIFY(refs.gadget("save_path")->isHidden());
        QVERIFY(refs.gadget("load_path")->isHidden());
        // These object names are the handles by which tests find widgets, so renaming one in the
        // window breaks lookups here. Passing the name as the message tells which one is absent.
        for (const char* name :
             {"encodeButton", "saveasdefButton", "saveButton", "loadButton", "vqscaleSlider", "vqscaleCheck",
              "srcfileString", "sourceTypeCycle", "effectsCheck", "lavcGroup", "mp3Group", "effectsRegister",
              "busyPage", "mainRegister", "busyText", "srcfileGroup", "dvdGroup", "vcdGroup", "sequenceGroup"}) {
            QVERIFY2(window.findChild<QWidget*>(QLatin1String(name)) != nullptr, name);
        }
        QCOMPARE(refs.busy_text->text(), QStringLiteral(" Encoding ... "));
        const auto* bar = refs.busy_page->findChild<QProgressBar*>();
        // With minimum and maximum both 0, QProgressBar shows a busy indicator instead of a
        // percentage.
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 0);

        // A slider shows its number as it moves.
        auto* vqscale = qobject_cast<NumberSlider*>(refs.gadget("vqscale"));
        vqscale->set_value(17);
        QCOMPARE(vqscale->findChild<QLabel*>()->text(), QStringLiteral("17"));
    }

    void gadgets_carry_their_fields_limits() {
        WindowUnderTest under_test;
        for (const core::FieldInfo& f : core::fields()) {
            QWidget* gadget = under_test.window().refs().gadget(f);
            QVERIFY2(gadget != nullptr, f.name.data());
            // Each branch casts first and tests the field's kind second, so the pointer is used
            // only where the kind promises that gadget type. A gadget of the wrong type would be a
            // null pointer in its own branch.
            if (const auto* cycle = qobject_cast<QComboBox*>(gadget); f.kind == core::FieldKind::choice) {
                QCOMPARE(cycle->count(), static_cast<int>(f.entries.size()));
                // The count and the last entry together catch a list that is cut short or shifted
                // without comparing each text.
                QCOMPARE(cycle->itemText(cycle->count() - 1).toStdString(), std::string(f.entries.back()));
            } else if (const auto* slider = qobject_cast<NumberSlider*>(gadget); f.kind == core::FieldKind::integer) {
                QCOMPARE(slider->slider()->minimum(), f.min);
                QCOMPARE(slider->slider()->maximum(), f.max);
            } else if (const auto* string = qobject_cast<QLineEdit*>(gadget); f.kind == core::FieldKind::text) {
                // maxLength counts characters while max_bytes counts bytes. The two agree for
                // plain ASCII; longer encodings need the extra limit that limited_strings
                // exercises.
                QCOMPARE(string->maxLength(), f.max_bytes);
            } else {
                // What is left after choice, integer and text is shown as a check mark.
                QVERIFY(qobject_cast<QCheckBox*>(gadget) != nullptr);
            }
        }
    }

    void start_without_default_file() {
        WindowUnderTest under_test;
        QCOMPARE(under_test.out().text(), std::string("load def file failed\n"));
        const MainWindow& window = under_test.window();
        QCOMPARE(told_in_bar(window), QString());  // a first start, nothing wrong
        const WindowRefs& refs = window.refs();
        core::EncodeSettings expected;
        // With no file to load, the window holds the built-in values with the fallback applied on
        // top, so the expectation is built the same way.
        core::apply_fallback(expected);
        QVERIFY(window.current_settings() == expected);
        // This follows from the fallback: with the bare built-in values vqscale is not usable, as
        // the first row of shown_state_of_the_choices_data has it.
        QVERIFY(refs.gadget("vqscale")->isEnabled());
        QVERIFY(refs.busy_page->isHidden());
        QVERIFY(!refs.main_register->isHidden());
        QCOMPARE(refs.main_register->currentIndex(), 0);
        compare_with_invariants(window, QStringLiteral("start"));
    }

    void start_with_default_file() {
        core::EncodeSettings file;
        // The values pick a dvd source, a lavc codec, VBR and effects at once, so the load has to
        // set several groups away from the first start, and srcfile contains a space to show that
        // a line is taken whole.
        file.source_type = core::source::dvd;
        file.video_codec = core::codec::msmpeg4;
        file.vbitrate_enabled = true;
        file.audio_codec = core::audio::mp3lame;
        file.mp3_type = core::mp3::vbr;
        file.effects_enabled = true;
        file.srcfile = "/videos/holiday clip.avi";
        // Must come before the window is built, since its constructor already loads the file.
        write_settings_file(home_->default_settings_file(), file);
        WindowUnderTest under_test;
        QCOMPARE(under_test.out().text(), std::string("loaded ok\n"));
        // Comparing the entire settings also shows that no fallback was applied after a good load.
        QVERIFY(under_test.window().current_settings() == file);
        compare_with_invariants(under_test.window(), QStringLiteral("loaded"));
    }

    void start_with_file_of_79_lines() {
        core::EncodeSettings file;
        file.video_codec = core::codec::frameno;
        file.vqscale = 9;
        file.vqmin_enabled = true;
        file.flip = 1;    // line 79, applied
        file.rotate = 2;  // line 80, missing
        write_settings_file(home_->default_settings_file(), file, 79);
        WindowUnderTest under_test;
        QCOMPARE(under_test.out().text(), std::string("bad file\nload def file failed\n"));
        QCOMPARE(told_in_bar(under_test.window()), QStringLiteral("bad file\nload def file failed\n"));
        core::EncodeSettings expected = file;
        // The 79 lines that were there have been applied before the file is found to be short.
        // Only rotate keeps its built-in value instead of 2, and the fallback is then applied over
        // that mixture, not over fresh settings.
        expected.rotate = core::EncodeSettings().rotate;
        core::apply_fallback(expected);
        QVERIFY(under_test.window().current_settings() == expected);
        compare_with_invariants(under_test.window(), QStringLiteral("79 lines"));
    }

    void start_with_a_folder_as_default_file() {
        // A folder of that name exists but cannot be read as a settings file, which has to be told
        // apart from the file simply not being there: this case prints "bad file" and fills the
        // bar.
        QVERIFY(QDir().mkpath(home_->default_settings_file()));
        WindowUnderTest under_test;
        // Removed before the comparisons, because a failing one leaves the function at once, and
        // init could not clear a folder away for the next test.
        QVERIFY(QDir().rmdir(home_->default_settings_file()));
        QCOMPARE(under_test.out().text(), std::string("bad file\nload def file failed\n"));
        QCOMPARE(told_in_bar(under_test.window()), QStringLiteral("bad file\nload def file failed\n"));
    }

    void rules_keep_the_invariants_data() {
        // A row is a list of steps separated by semicolons, in the form perform() takes,
        // optionally starting with "default ..." for the file the window finds at its start.
        QTest::addColumn<QString>("sequence");
        QTest::newRow("set-up alone") << "";
        QTest::newRow("dvd") << "choose source_type 1";
        QTest::newRow("vcd") << "choose source_type 2";
        QTest::newRow("sequence, then video file") << "choose source_type 3; choose source_type 0";
        // The mark is cleared first, so the codec changes while no option is chosen and then comes
        // back to an options grid without marks.
        QTest::newRow("frameno with every mark off, then mpeg4")
            << "check vqscale_enabled off; choose video_codec 0; choose video_codec 1";
        QTest::newRow("vbitrate across both lavc codecs")
            << "check vbitrate_enabled on; choose video_codec 2; choose video_codec 1";
        QTest::newRow("frameno disables the whole grid") << "check vbitrate_enabled on; choose video_codec 0";
        QTest::newRow("marks off and on")
            << "check vqmin_enabled on; check vqmin_enabled off; check keyint_enabled on; check vrc_eq_enabled on";
        QTest::newRow("mp3lame, then VBR") << "choose audio_codec 2; choose mp3_type 2";
        QTest::newRow("mp3lame, ABR, CBR") << "choose audio_codec 2; choose mp3_type 1; choose mp3_type 0";
        // The type is loaded rather than chosen, because its gadget is disabled while the audio
        // codec is copy and perform() refuses to use a disabled gadget.
        QTest::newRow("VBR loaded while copy, then mp3lame") << "load mp3_type=2; choose audio_codec 2";
        QTest::newRow("pcm after mp3lame") << "choose audio_codec 2; choose audio_codec 1";
        QTest::newRow("copy after mp3lame VBR") << "choose audio_codec 2; choose mp3_type 2; choose audio_codec 0";
        QTest::newRow("effects on, off, on")
            << "check effects_enabled on; check effects_enabled off; check effects_enabled on";
        // Starting on frameno means the grid is disabled from the outset, so the later choice must
        // enable it without an earlier enabled state to return to.
        QTest::newRow("start on frameno, then mpeg4") << "default video_codec=0; choose video_codec 1";
        QTest::newRow("start on frameno with a mark, then msmpeg4")
            << "default video_codec=0,vbitrate_enabled=1; choose video_codec 2";
        QTest::newRow("start on dvd with mp3lame ABR") << "default source_type=1,audio_codec=2,mp3_type=1";
        QTest::newRow("load frameno with marks on") << "load video_codec=0,vqmin_enabled=1,vrc_eq_enabled=1";
        QTest::newRow("load frameno with a mark, then mpeg4") << "load video_codec=0,vqmin_enabled=1; "
                                                                 "choose video_codec 1";
        QTest::newRow("load dvd, mp3lame VBR, effects")
            << "load source_type=1,audio_codec=2,mp3_type=2,effects_enabled=1";
        // The steps leave a sequence source, effects and VBR behind; the load must put every one
        // of them back to what the file says, not just change the two fields named.
        QTest::newRow("load over a changed window")
            << "choose source_type 3; check effects_enabled on; choose audio_codec 2; choose mp3_type 2; "
               "load video_codec=2,vbitrate_enabled=1";
        QTest::newRow("load lavc with marks, then the user changes marks")
            << "load video_codec=1,vqscale_enabled=0,vhq_enabled=1; check vhq_enabled off; check vme_enabled on";
        // Qt's widgets send no change signal when set to the value they already have, so a load
        // that relied on those signals alone would not run its rules here.
        QTest::newRow("load of the values the window already holds")
            << "choose audio_codec 2; choose mp3_type 2; check vbitrate_enabled on; "
               "load audio_codec=2,mp3_type=2,video_codec=1,vqscale_enabled=1,vbitrate_enabled=1";
        // The second load changes no value; the codec choice after it shows that the mark kept
        // under frameno still takes effect once the grid is usable.
        QTest::newRow("load of a frameno file twice") << "load video_codec=0,vqmin_enabled=1; "
                                                         "load video_codec=0,vqmin_enabled=1; choose video_codec 1";
        // The raw numbers lie outside the choices in both directions, and 5 is neither on nor off.
        // The load still has to succeed, each list must keep a current entry, and what is shown
        // must fit the settings that result.
        QTest::newRow("load indices beyond their lists")
            << "load video_codec=7,source_type=-3,audio_codec=9,mp3_type=12,vqmin_enabled=5";
    }

    void rules_keep_the_invariants() {
        QFETCH(QString, sequence);
        QStringList steps = sequence.split(QLatin1Char(';'));
        // The empty sequence splits into one empty string, which goes here, so "set-up alone" runs
        // no step.
        steps.removeAll(QString());
        // "default NAME=LINE,...": the default settings file the window starts with
        if (!steps.isEmpty() && steps.front().startsWith(QLatin1String("default "))) {
            settings_file_with(home_->default_settings_file(), steps.takeFirst().section(QLatin1Char(' '), 1));
        }
        WindowUnderTest under_test;
        under_test.window().show();
        // The steps send real key and mouse events, so the window has to be up before the first
        // one.
        QVERIFY(QTest::qWaitForWindowExposed(&under_test.window()));
        compare_with_invariants(under_test.window(), QStringLiteral("start"));
        for (const QString& step : steps) {
            perform(under_test, step.trimmed(), home_->file(QStringLiteral("sequence.prefs")));
            // A failed check inside a helper returns from that helper only. Without this test the
            // sequence would go on and report follow-on failures that hide the first one.
            if (QTest::currentTestFailed()) {
                return;
            }
            compare_with_invariants(under_test.window(), step.trimmed());
            if (QTest::currentTestFailed()) {
                return;
            }
        }
    }

    void limited_strings_data() {
        QTest::addColumn<QString>("field");
        // "type" sends single keys, "paste" goes through the clipboard and "file" sets the text
        // from code as a load does; the limits have to hold on each way in.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("kept");
        // The letters are dropped and the typing goes on: "1a2.b3" leaves 1, 2, the point and 3.
        QTest::newRow("rate typed with letters") << "vrc_maxrate"
                                                 << "type"
                                                 << "1a2.b3"
                                                 << "12.3";
        // Only the first nine of the thirteen digits fit; later keys are ignored and do not push
        // out earlier ones.
        QTest::newRow("rate typed too long") << "vrc_minrate"
                                             << "type"
                                             << "1234567890123"
                                             << "123456789";
        QTest::newRow("scale typed too long") << "scale_x"
                                              << "type"
                                              << "12345678"
                                              << "12345";
        // A paste is filtered character by character and not refused as a whole, so 4, 5 and 6
        // remain.
        QTest::newRow("crop pasted with letters") << "crop_x"
                                                  << "paste"
                                                  << "4x5y6"
                                                  << "456";
        QTest::newRow("factor pasted with a tail") << "vb_qfactor"
                                                   << "paste"
                                                   << "0.75abc"
                                                   << "0.75";
        // The counterpart to the numeric rows: letters, a slash, a point and a space all pass, so
        // the filter must depend on the field.
        QTest::newRow("device takes any text") << "dvd_device"
                                               << "type"
                                               << "ide.device/a B"
                                               << "ide.device/a B";
        // Cut from 600 to 501 characters, which for ASCII is also 501 bytes. In the row after it,
        // 250 characters take 500 bytes and one more would make 502, so a character is never
        // split.
        QTest::newRow("path pasted too long")
            << "srcfile"
            << "paste" << QString(600, QLatin1Char('p')) << QString(501, QLatin1Char('p'));
        // 501 bytes of UTF-8 hold 250 two-byte characters
        QTest::newRow("path of wide characters") << "mencoder_exe"
                                                 << "paste" << QString(300, QChar(0xe9)) << QString(250, QChar(0xe9));
        // Shows that the filter is applied to text set from code too, not just to what the user
        // enters.
        QTest::newRow("rate set by a file") << "vqcomp"
                                            << "file"
                                            << "0.5x7"
                                            << "0.57";
        QTest::newRow("crop set too long by a file") << "crop_width"
                                                     << "file"
                                                     << "1234567"
                                                     << "12345";
    }

    void limited_strings() {
        QFETCH(QString, field);
        QFETCH(QString, how);
        QFETCH(QString, input);
        QFETCH(QString, kept);
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        const core::FieldInfo& f = core::field(field.toStdString());
        auto* string = qobject_cast<QLineEdit*>(window.refs().gadget(f));
        // Starts from an empty string, so that neither a set-up value nor its length affects what
        // is kept.
        window.set_text(f, "");
        if (how == QLatin1String("file")) {
            window.set_text(f, input.toStdString());
        } else {
            // a user reaches the string: its row shown, its group and gadget enabled
            window.set_number(core::field("effects_enabled"), 1);
            // A dvd field sits in a row that is hidden unless the source is dvd; other fields are
            // reached with the video file as source.
            window.set_number(core::field("source_type"), f.name.starts_with("dvd") ? core::source::dvd : 0);
            // enabled_by names the check mark field that unlocks this gadget, if there is one;
            // while it is off, the string would take no keys.
            if (!f.enabled_by.empty()) {
                window.set_number(core::field(f.enabled_by), 1);
            }
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            bring_to_front(window, string);
            string->setFocus();
            if (how == QLatin1String("type")) {
                QTest::keyClicks(string, input);
            } else {
                // The clipboard has to be filled before Ctrl+V asks for it.
                QApplication::clipboard()->setText(input);
                QTest::keyClick(string, Qt::Key_V, Qt::ControlModifier);
            }
        }
        QCOMPARE(string->text(), kept);
        // The widget and the window's own answer are both compared, so a limit applied only to the
        // display would be noticed.
        QCOMPARE(QString::fromStdString(window.text(f)), kept);
    }

    void save_as_default_writes_the_default_file() {
        WindowUnderTest under_test;
        under_test.out().clear();
        QTest::mouseClick(under_test.window().findChild<QPushButton*>(QStringLiteral("saveasdefButton")),
                          Qt::LeftButton);
        QCOMPARE(under_test.out().text(), std::string("saved ok\n"));
        // A first start holds the fallback values, so the file made from them by the fixture must
        // match the window's file byte for byte. The fixed size also catches a format change that
        // alters both files alike.
        core::EncodeSettings first_start;
        core::apply_fallback(first_start);
        write_settings_file(home_->file(QStringLiteral("first-start.prefs")), first_start);
        const std::string saved = read_file(home_->default_settings_file());
        QCOMPARE(saved.size(), size_t{214});
        QCOMPARE(saved, read_file(home_->file(QStringLiteral("first-start.prefs"))));
    }

    // "save as ..." with the real file dialog: picking a file that is there asks before replacing it, and "no"
    // leaves it as it was.
    void save_as_asks_before_replacing_a_file() {
        const QString existing = home_->file(QStringLiteral("holiday.mpg"));
        QFile video(existing);
        QVERIFY(video.open(QIODevice::WriteOnly | QIODevice::Truncate));
        video.write("a video the user wants to keep\n");
        video.close();
        WindowUnderTest under_test;
        under_test.out().clear();
        // With no prepared answer the window opens its actual file dialog; a path set here would
        // take the dialog's place.
        set_next_requester_path(std::nullopt);
        bool asked = false;
        // Each timer tick acts only if the expected dialog is on top for the current step, and
        // then moves on. Ticks that come too early, while a dialog is still opening or closing, do
        // nothing and the next one tries again.
        enum class Step { name_the_file, answer_no, cancel, done } step = Step::name_the_file;
        QTimer driver;
        driver.setInterval(10);
        // Plays the user: the file name into the dialog, then "No" to the question, then "Cancel"; each through the
        // event loop, since a modal dialog opened inside this timer's call would stop the timer.
        connect(&driver, &QTimer::timeout, [&] {
            // While the question is open it is the active modal widget and covers the file dialog,
            // so the two casts tell which one the user faces. With no modal widget both give null
            // and the tick passes.
            QWidget* modal = QApplication::activeModalWidget();
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            auto* question = qobject_cast<QMessageBox*>(modal);
            if (step == Step::name_the_file && dialog != nullptr) {
                // The name belongs to Qt's own dialog widget, so this relies on a non-native file
                // dialog being used.
                if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                    name->setText(existing);
                    // accept() is where the dialog finds the existing file and asks, so it blocks
                    // inside this call until the question is answered.
                    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                    step = Step::answer_no;
                }
            } else if (step == Step::answer_no && question != nullptr) {
                asked = true;
                QMetaObject::invokeMethod(question->button(QMessageBox::No), "click", Qt::QueuedConnection);
                step = Step::cancel;
            } else if (step == Step::cancel && dialog != nullptr) {
                QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
                step = Step::done;
            }
        });
        // Started before the click, because the click does not return until the dialog is closed;
        // in the meantime the dialog's own event loop keeps the timer running.
        driver.start();
        QTest::mouseClick(under_test.window().findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
        driver.stop();
        // Without this, a dialog that never asked and was just cancelled would leave the file
        // intact and pass the checks below.
        QVERIFY(asked);
        QCOMPARE(QString::fromStdString(under_test.out().text()), QString());
        QCOMPARE(QString::fromStdString(read_file(existing)), QStringLiteral("a video the user wants to keep\n"));
    }

    void save_to_chosen_file_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("printed");
        // The home already exists here, since Qt Test runs initTestCase before the data functions.
        QTest::newRow("a new file") << home_->file(QStringLiteral("chosen.prefs")) << "saved ok\n";
        QTest::newRow("a missing folder")
            << home_->file(QStringLiteral("missing/chosen.prefs")) << "failed to open save file\nsave went wrong\n";
        // A null path stands for a requester the user cancelled: nothing is saved and nothing is
        // printed.
        QTest::newRow("cancelled") << QString() << "";
        // 502 bytes would be cut to 501 and name another file.
        const QString start = home_->file(QStringLiteral("p"));
        // Pads the path to exactly 502 bytes, one above the limit, however long the temporary
        // folder's name is. With a 30-byte start, 472 letters are added.
        QTest::newRow("a path too long") << start + QString(502 - start.toUtf8().size(), QLatin1Char('p'))
                                         << "the path is too long (502 bytes, at most 501)\nsave went wrong\n";
    }

    void save_to_chosen_file() {
        QFETCH(QString, path);
        QFETCH(QString, printed);
        WindowUnderTest under_test;
        under_test.out().clear();
        set_next_requester_path(path);
        QTest::mouseClick(under_test.window().findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
        QCOMPARE(QString::fromStdString(under_test.out().text()), printed);
        // The bar repeats a failure word for word, but stays hidden after success and after
        // cancelling.
        QCOMPARE(told_in_bar(under_test.window()), told_for(printed));
        // Cancelling has no path to look for, and the two failing rows must leave no file behind.
        if (printed.endsWith(QLatin1String("save went wrong\n")) && !path.isEmpty()) {
            QVERIFY(!QFile::exists(path));
            QVERIFY(!QFile::exists(path.left(path.size() - 1)));  // nor under a cut name
        }
        if (printed == QLatin1String("saved ok\n")) {
            // the file holds its own path on line 2
            QCOMPARE(QString::fromStdString(read_file(path)).section(QLatin1Char('\n'), 1, 1), path);
        }
    }

    // The bar tells of a failed save only until a save works.
    void bar_clears_once_a_save_works() {
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        // The missing folder makes the first save fail and brings up the bar, so the second save
        // has something to clear; an empty bar at the end would otherwise prove nothing.
        set_next_requester_path(home_->file(QStringLiteral("missing/chosen.prefs")));
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
        QCOMPARE(told_in_bar(window), QStringLiteral("failed to open save file\nsave went wrong\n"));
        set_next_requester_path(home_->file(QStringLiteral("chosen.prefs")));
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
        QCOMPARE(told_in_bar(window), QString());
    }

    void load_from_chosen_file_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("printed");
        // The count is how many lines the file gets. With 0 no file is written at all, which fails
        // without the "bad file" line that a short file gives.
        QTest::newRow("a whole file") << 80 << "load ok\n";
        QTest::newRow("a file of 79 lines") << 79 << "bad file\nload went wrong\n";
        QTest::newRow("a missing file") << 0 << "load went wrong\n";
    }

    void load_from_chosen_file() {
        QFETCH(int, lines);
        QFETCH(QString, printed);
        core::EncodeSettings file;
        file.load_path = "line three of the file";
        file.save_path = "a saved path";  // setting it as a load does starts no save
        file.video_codec = core::codec::frameno;
        file.audio_codec = core::audio::pcm;
        file.vrc_eq = "tex^2";
        file.flip = 1;
        const QString path = home_->file(QStringLiteral("picked.prefs"));
        // A file left by the previous data row would otherwise be found in the row that needs it
        // missing.
        QFile::remove(path);
        if (lines > 0) {
            write_settings_file(path, file, lines);
        }
        WindowUnderTest under_test;
        under_test.out().clear();
        click_load_with(under_test.window(), path);
        QCOMPARE(QString::fromStdString(under_test.out().text()), printed);
        QCOMPARE(told_in_bar(under_test.window()), told_for(printed));
        // Only a whole file gives settings equal to `file`; the 79-line one lacks its last line,
        // and the missing one changes nothing to compare with.
        if (lines == 80) {
            // load_path now holds line 3 of the file, not the path just picked
            QVERIFY(under_test.window().current_settings() == file);
        }
        // Also run after the failing loads, since a load that stops part way must still leave
        // gadgets and settings in step.
        compare_with_invariants(under_test.window(), QStringLiteral("after the load"));
    }

    // The settings file is 8-bit text copied byte for byte: bytes that are not UTF-8 come back out of the window
    // as they went in, and valid UTF-8 shows as its characters.
    void texts_keep_their_bytes_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        // Byte 0xe9 followed by a space is not valid UTF-8, so the text is shown with one
        // character per byte, as Latin-1. In such literals a hex escape swallows every hex digit
        // after it, so the next character must not be one.
        QTest::newRow("latin-1 path") << "srcfile" << QByteArray("/videos/caf\xe9 \xff.avi")
                                      << QString::fromUtf8("/videos/caf\u00e9 \u00ff.avi");
        QTest::newRow("latin-1 equation") << "vrc_eq" << QByteArray("tex\xb2") << QString::fromUtf8("tex\u00b2");
        // Here the same accented letter is two bytes and valid UTF-8, so "\xc3\xa9" must show as
        // one character and not as two.
        QTest::newRow("utf-8 path") << "destfile" << QByteArray("\xc3\xa9t\xc3\xa9.avi")
                                    << QString::fromUtf8("\u00e9t\u00e9.avi");
        // Each of the 501 bytes shows as one character. Counting their UTF-8 length, 1002 bytes,
        // against the limit would cut a text that fits in the file.
        QTest::newRow("latin-1 path of the longest length")
            << "mencoder_exe" << QByteArray(501, '\xe4') << QString(501, QChar(0xe4));
    }

    void texts_keep_their_bytes() {
        QFETCH(QString, field);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        const core::FieldInfo& f = core::field(field.toStdString());
        const QString file = home_->default_settings_file();
        write_settings_file(file, core::EncodeSettings());
        QByteArray text = QByteArray::fromStdString(read_file(file));
        QList<QByteArray> lines = text.split('\n');
        // Works on bytes throughout; going through QString, as settings_file_with does, would
        // alter bytes that are not UTF-8 before the window ever saw them.
        lines[f.file_line - 1] = bytes;
        text = lines.join('\n');
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
        out.close();

        WindowUnderTest under_test;
        QCOMPARE(under_test.out().text(), std::string("loaded ok\n"));
        MainWindow& window = under_test.window();
        QCOMPARE(qobject_cast<QLineEdit*>(window.refs().gadget(f))->text(), shown);
        // The bytes are checked from the gadget's side and again in the collected settings, since
        // the save takes them from the window and not from the shown characters.
        QCOMPARE(window.text(f), bytes.toStdString());
        QCOMPARE(core::get_text(window.current_settings(), f), bytes.toStdString());
        // With the old file gone, a click that saved nothing would leave read_file empty and fail
        // the comparison, where the untouched file would have matched.
        QFile::remove(file);
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("saveasdefButton")), Qt::LeftButton);
        // The whole file is compared, so the other lines must also survive the trip through the
        // window unchanged.
        QCOMPARE(QByteArray::fromStdString(read_file(file)), text);
    }

    // A rule given a value outside its choice's entries changes nothing and prints nothing.
    void rules_outside_their_tables_do_nothing_data() {
        QTest::addColumn<QString>("choice");
        // QFETCH needs the same type as the column, and the rules take int32_t, so both places
        // name it.
        QTest::addColumn<int32_t>("value");
        // The values are the nearest ones outside each list: source types run from 0 to 3, the
        // other choices from 0 to 2.
        QTest::newRow("source type 4") << "source_type" << 4;
        QTest::newRow("source type -1") << "source_type" << -1;
        QTest::newRow("video codec 3") << "video_codec" << 3;
        QTest::newRow("video codec -1") << "video_codec" << -1;
        QTest::newRow("audio codec 3") << "audio_codec" << 3;
        QTest::newRow("mp3 type 3") << "mp3_type" << 3;
        QTest::newRow("mp3 type -1") << "mp3_type" << -1;
    }

    void rules_outside_their_tables_do_nothing() {
        QFETCH(QString, choice);
        QFETCH(int32_t, value);
        // The rules are called directly through member pointers, because the combo boxes offer no
        // way to choose an entry that is not in their list.
        const std::map<QString, void (MainWindow::*)(int32_t)> rules{
            {QStringLiteral("source_type"), &MainWindow::rule_source_type},
            {QStringLiteral("video_codec"), &MainWindow::rule_video_codec},
            {QStringLiteral("audio_codec"), &MainWindow::rule_audio_codec},
            {QStringLiteral("mp3_type"), &MainWindow::rule_mp3_type}};
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        // a state where every rule would have something to change
        window.set_number(core::field("source_type"), core::source::dvd);
        // mp3lame with VBR, dvd and a second mark are away from the first start, so a rule that
        // treated a bad value as 0 would visibly change something.
        window.set_number(core::field("audio_codec"), core::audio::mp3lame);
        window.set_number(core::field("mp3_type"), core::mp3::vbr);
        window.set_number(core::field("vbitrate_enabled"), 1);
        // Records name, hidden flag and enabled flag of each child widget in a stable order, so
        // the two lists differ if any of them was touched, including widgets the rule has no
        // business with.
        const auto states = [&window] {
            QStringList seen;
            for (const QWidget* widget : window.findChildren<QWidget*>()) {
                seen << QStringLiteral("%1 %2 %3")
                            .arg(widget->objectName())
                            .arg(widget->isHidden())
                            .arg(widget->isEnabled());
            }
            return seen;
        };
        const QStringList before = states();
        // Cleared after the set-up above, so only what the rule prints remains.
        under_test.out().clear();
        (window.*rules.at(choice))(value);
        QCOMPARE(states(), before);
        QCOMPARE(under_test.out().text(), std::string());
    }

    // The shown state of some choices and check marks, as a user meets it: which source row shows, and which
    // gadgets can be used.
    void shown_state_of_the_choices_data() {
        QTest::addColumn<QString>("settings");  // "name=value,..." over the built-in values
        // The index of the one source row that shows, in the order of source_type.
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("can_use");
        QTest::addColumn<QStringList>("cannot_use");
        // These are the bare built-in values without the fallback a window applies at its first
        // start, which is why vqscale is unusable here although the first start enables it.
        QTest::newRow("built-in values") << "" << 0
                                         << QStringList{"video_codec", "audio_codec", "srcfile", "effects_enabled"}
                                         << QStringList{"autopass", "vqscale", "vqscale_enabled", "mp3_type",
                                                        "bitrate",  "scale_x", "rotate"};
        // An option's value follows its mark, while the mark itself stays usable: vbitrate is off
        // but vbitrate_enabled can still be set.
        QTest::newRow("dvd, mpeg4: each option as its check mark says")
            << "source_type=1,video_codec=1,vqscale_enabled=1,vbitrate_enabled=0" << 1
            << QStringList{"autopass", "vqscale", "vqscale_enabled", "vbitrate_enabled", "dvd_title"}
            << QStringList{"vbitrate", "mp3_type"};
        QTest::newRow("sequence, msmpeg4") << "source_type=3,video_codec=2,vbitrate_enabled=1" << 3
                                           << QStringList{"vbitrate", "autopass"} << QStringList{"vqscale"};
        // The codec outranks the marks: vqscale_enabled is 1, yet neither the value nor the mark
        // can be used.
        QTest::newRow("frameno: no option, checked or not") << "video_codec=0,vqscale_enabled=1" << 0 << QStringList{}
                                                            << QStringList{"vqscale", "vqscale_enabled", "autopass"};
        QTest::newRow("mp3lame CBR") << "audio_codec=2,mp3_type=0" << 0
                                     << QStringList{"mp3_type", "bitrate", "ratio", "volume"}
                                     << QStringList{"vbr_method", "quality", "algo_quality"};
        // CBR and VBR swap bitrate against the three quality fields, while ratio and volume are
        // usable with both.
        QTest::newRow("mp3lame VBR") << "audio_codec=2,mp3_type=2" << 0
                                     << QStringList{"vbr_method", "quality", "algo_quality", "ratio", "volume"}
                                     << QStringList{"bitrate"};
        // The VBR choice is still stored, but without mp3lame the whole group is out of reach,
        // including the type itself.
        QTest::newRow("pcm, VBR chosen") << "audio_codec=1,mp3_type=2" << 0 << QStringList{}
                                         << QStringList{"mp3_type", "vbr_method", "ratio"};
        QTest::newRow("effects on") << "effects_enabled=1,source_type=2" << 2
                                    << QStringList{"effects_enabled", "scale_x", "crop_width", "rotate"}
                                    << QStringList{};
    }

    void shown_state_of_the_choices() {
        QFETCH(QString, settings);
        QFETCH(int, row);
        QFETCH(QStringList, can_use);
        QFETCH(QStringList, cannot_use);
        core::EncodeSettings chosen;
        // Splitting an empty text still gives one empty entry, which the loop has to skip.
        for (const QString& change : settings.split(QLatin1Char(','))) {
            if (change.isEmpty()) {
                continue;  // a row that changes nothing
            }
            // "source_type=1" is cut at the '=' into the field's name and its number, then written
            // straight into the settings.
            core::set_number(chosen, core::field(change.section(QLatin1Char('='), 0, 0).toStdString()),
                             change.section(QLatin1Char('='), 1).toInt());
        }
        // The state is computed from the settings alone, so these cases need no window;
        // compare_with_invariants covers whether the window follows it.
        const ShownState state = shown_state(chosen);
        for (int i = 0; i < 4; ++i) {
            // Checks all four rows, so exactly the expected one may be shown and the other three
            // must not be.
            QCOMPARE(state.source_rows_shown.at(static_cast<size_t>(i)), i == row);
        }
        for (const QString& name : can_use) {
            QVERIFY2(usable(state, core::field(name.toStdString())), qPrintable(name));
        }
        for (const QString& name : cannot_use) {
            QVERIFY2(!usable(state, core::field(name.toStdString())), qPrintable(name));
        }
    }

    void pages_share_their_room_by_weight() {
        WindowUnderTest under_test;
        const QTabWidget* pages = under_test.window().refs().main_register;
        const auto stretches = [](const QWidget* page) {
            // A page that scrolls on a small screen has its rows inside the scroll area.
            if (const auto* area = qobject_cast<const QScrollArea*>(page)) {
                page = area->widget();
            }
            const auto* row = qobject_cast<const QBoxLayout*>(page->layout());
            QList<int> weights;
            for (int i = 0; i < row->count(); ++i) {
                // The stretch factors are read from the layout and not measured, so the result
                // does not depend on the window's size or fonts.
                weights << row->stretch(i);
            }
            return weights;
        };
        QCOMPARE(stretches(pages->widget(1)), QList<int>({20, 80}));   // "video": codec column, lavc_group
        QCOMPARE(stretches(pages->widget(2)), QList<int>({20, 100}));  // "audio": codec, "MP3 opts" at 100
    }

    // A place kept from a screen that is gone, or written by hand, that meets no screen is not restored: Qt
    // places the window, and that place is what is kept.
    void place_off_every_screen_is_not_restored_data() {
        QTest::addColumn<QRect>("place");
        QTest::newRow("far right and below") << QRect(50000, 40000, 640, 480);
        // A negative width reaches to the left: this place covers x from about 4400 to 5000, so it
        // is still beyond the screen. The next row does the same upwards, from about y 4600 to
        // 5000.
        QTest::newRow("a negative width, far right") << QRect(5000, 100, -600, 400);
        QTest::newRow("a negative height, far below") << QRect(100, 5000, 600, -400);
        QTest::newRow("a negative size, far off") << QRect(5000, 5000, -600, -400);
    }

    void place_off_every_screen_is_not_restored() {
        QFETCH(QRect, place);
        // The temporary settings object is gone at the end of this line, with the place stored,
        // before the window below is built and looks for it.
        window_places().setValue(geometry_key, saved_geometry(place));
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Checked after showing, since that is when the window gets its final place.
        QVERIFY2(on_a_screen(window.frameGeometry()),
                 qPrintable(QStringLiteral("at %1,%2").arg(window.x()).arg(window.y())));
        // Shutting down is what stores the place, so it has to happen here, before the destructor
        // would do it, for the next line to read the new value and not the one written above.
        under_test.shut_down();
        QVERIFY(on_a_screen(saved_frame(window_places().value(geometry_key).toByteArray())));
    }

    // The window fits a small screen (a netbook's 1024x600): it can be made that small, the video page scrolling,
    // and a first start opens it within the screen.
    void window_fits_a_small_screen() {
        // Earlier tests leave their window's place behind, and init does not remove it; a first
        // start needs the key gone.
        window_places().remove(geometry_key);
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        // The limit works out at 552 pixels, below the full 600 of the screen. The size hint is
        // the smallest height the layout allows.
        QVERIFY2(window.minimumSizeHint().height() < 600 - 48,
                 qPrintable(QString::number(window.minimumSizeHint().height())));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QSize room = window.screen()->availableSize();
        // The frame is measured, not just the contents, so any title bar and borders have to fit
        // as well.
        QVERIFY2(window.frameGeometry().height() <= room.height() && window.frameGeometry().width() <= room.width(),
                 qPrintable(QStringLiteral("%1x%2").arg(window.width()).arg(window.height())));
        const auto* area = window.findChild<QScrollArea*>(QStringLiteral("videoScrollArea"));
        QVERIFY(area != nullptr);
        // A gadget of the video page must lie inside the scroll area; a scroll area that merely
        // existed beside the page would not make it shorter.
        QVERIFY(area->widget()->isAncestorOf(window.refs().gadget("vrc_init_cplx")));
    }

    void window_place_is_kept_under_grab() {
        {
            // The inner block ends before the second window is built, because the place is stored
            // when the first one shuts down. With both alive at once the second would find no new
            // place.
            WindowUnderTest first;
            first.window().show();
            QVERIFY(QTest::qWaitForWindowExposed(&first.window()));
            first.window().resize(980, 860);
        }
        WindowUnderTest second;
        // Compared without showing the window: the size is already restored while it is being set
        // up.
        QCOMPARE(second.window().size(), QSize(980, 860));
    }
};

}  // namespace kovrel::ui::testing

// Creates the QApplication before the test object, so the widgets have one. The generated moc code
// is included after it because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(kovrel::ui::testing::WindowTest)
#include "window_test.moc"
