// A new source and what follows it, offscreen, as a user gives it: picked, typed (after a pause or with Return) or
// pasted. A destination that Kovrel suggested, or that is named after the source before, goes with the new source;
// one the user named otherwise stays, and the bar says so. The line of what the source holds follows too, and an
// assistive tool reads it by its name.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "core/field_table.h"
#include "tests/ui/window_fixture.h"
#include "ui/file_hooks.h"
#include "ui/gadgets.h"
#include "ui/outcome_bar.h"

namespace kovrel::ui::testing {
namespace {

QString field_text(const MainWindow& window, std::string_view name) {
    return to_qstring(window.text(core::field(name)));
}

QLineEdit* line_edit(MainWindow& window, std::string_view name) {
    return qobject_cast<QLineEdit*>(window.refs().gadget(name));
}

// Types `text` over what the field holds, key by key.
void type_over(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

void pick_source(MainWindow& window, const QString& path) {
    set_next_requester_path(path);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("srcfileButton")), Qt::LeftButton);
}

// What the bar tells; empty while it is hidden.
QString bar(MainWindow& window) {
    return window.refs().outcome_bar->isHidden() ? QString() : window.refs().outcome_bar->text();
}

QString accessible_name(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(QAccessible::Name) : QString();
}

}  // namespace

class SourceFollowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TemporaryHome> home_;
    QString films_;
    QString clip_;        // 2 s, 160x120
    QString large_clip_;  // 1 s, 320x240

    QString film(const QString& name) const { return films_ + QLatin1Char('/') + name; }

    // Gives the new source as the row says: picked in the dialog, typed then left to rest, typed then Return, or
    // pasted.
    void give_source(MainWindow& window, const QString& how, const QString& path) {
        QLineEdit* source = line_edit(window, "srcfile");
        if (how == QLatin1String("picked")) {
            pick_source(window, path);
        } else if (how == QLatin1String("typed")) {
            type_over(source, path);
            // Nothing is taken while the typing goes on; the pause takes it.
            QTRY_COMPARE_WITH_TIMEOUT(field_text(window, "srcfile"), path, 5000);
        } else if (how == QLatin1String("typed, Return")) {
            type_over(source, path);
            QTest::keyClick(source, Qt::Key_Return);
        } else {
            QApplication::clipboard()->setText(path);
            source->setFocus();
            QTest::keyClick(source, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(source, Qt::Key_V, Qt::ControlModifier);
        }
        QCOMPARE(field_text(window, "srcfile"), path);
    }

  private slots:
    void initTestCase() {
        home_ = std::make_unique<TemporaryHome>();
        films_ = home_->file(QStringLiteral("films"));
        QVERIFY(QDir().mkpath(films_));
        for (const char* name : {"a.mkv", "b.mkv", "phone.mp4", "notavideo.mkv"}) {
            QFile file(film(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not really a video\n");
        }
        clip_ = home_->file(QStringLiteral("clip.mkv"));
        large_clip_ = home_->file(QStringLiteral("large clip.avi"));
        QCOMPARE(QProcess::execute(QStringLiteral(KOVREL_MAKE_CLIP), {clip_, QStringLiteral("2")}), 0);
        QCOMPARE(QProcess::execute(QStringLiteral(KOVREL_MAKE_CLIP),
                                   {large_clip_, QStringLiteral("1"), QStringLiteral("320x240")}),
                 0);
    }

    void init() { QFile::remove(home_->default_settings_file()); }

    void new_source_and_the_destination_data() {
        QTest::addColumn<QString>("given");        // how the destination came to be
        QTest::addColumn<QString>("how");          // how the new source is given
        QTest::addColumn<QString>("destination");  // after the new source
        QTest::addColumn<QString>("told");         // what the bar says
        const QString kept = destination_kept_text(film(QStringLiteral("mine.avi")));
        for (const QString how : {"picked", "typed", "typed, Return", "pasted"}) {
            const QByteArray tag = how.toUtf8();
            QTest::newRow("suggested, " + tag) << "suggested" << how << film("b.avi") << "";
            QTest::newRow("the old source's name typed, " + tag) << "typed as suggested" << how << film("b.avi") << "";
            QTest::newRow("loaded with its source, " + tag) << "loaded with its source" << how << film("b.avi") << "";
            QTest::newRow("the user's own, " + tag) << "the user's own" << how << film("mine.avi") << kept;
        }
        QTest::newRow("loaded, another name") << "loaded, another name"
                                              << "picked" << film("mine.avi") << kept;
    }

    void new_source_and_the_destination() {
        QFETCH(QString, given);
        QFETCH(QString, how);
        QFETCH(QString, destination);
        QFETCH(QString, told);
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (given.startsWith(QLatin1String("loaded"))) {
            const QString file = home_->file(QStringLiteral("with source.prefs"));
            core::EncodeSettings settings;
            settings.srcfile = film(QStringLiteral("a.mkv")).toStdString();
            settings.destfile = film(given == QLatin1String("loaded, another name") ? QStringLiteral("mine.avi")
                                                                                    : QStringLiteral("a.avi"))
                                    .toStdString();
            write_settings_file(file, settings);
            set_next_requester_path(file);
            QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("loadButton")), Qt::LeftButton);
            QCOMPARE(field_text(window, "srcfile"), film(QStringLiteral("a.mkv")));
        } else {
            pick_source(window, film(QStringLiteral("a.mkv")));
            QCOMPARE(field_text(window, "destfile"), film(QStringLiteral("a.avi")));
            if (given == QLatin1String("typed as suggested")) {
                type_over(line_edit(window, "destfile"), film(QStringLiteral("a.avi")));
            } else if (given == QLatin1String("the user's own")) {
                type_over(line_edit(window, "destfile"), film(QStringLiteral("mine.avi")));
            }
        }
        window.refs().outcome_bar->hide();
        give_source(window, how, film(QStringLiteral("b.mkv")));
        QTRY_COMPARE(field_text(window, "destfile"), destination);
        QTRY_COMPARE(bar(window), told);
    }

    // The newcomer's case: a settings file that named another source and its AVI, then a new source picked.
    void phone_video_is_not_encoded_into_the_old_name() {
        const QString file = home_->file(QStringLiteral("last time.prefs"));
        core::EncodeSettings settings;
        settings.srcfile = film(QStringLiteral("notavideo.mkv")).toStdString();
        settings.destfile = film(QStringLiteral("notavideo.avi")).toStdString();
        write_settings_file(file, settings);
        QFile::copy(file, home_->default_settings_file());
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        QCOMPARE(field_text(window, "destfile"), film(QStringLiteral("notavideo.avi")));
        pick_source(window, film(QStringLiteral("phone.mp4")));
        QCOMPARE(field_text(window, "destfile"), film(QStringLiteral("phone.avi")));
    }

    // A source the window starts with, or that a load sets, has its line too: the tracks to pick from are there
    // before the user picks the source again to see them.
    void source_the_settings_name_has_its_line() {
        core::EncodeSettings settings;
        settings.srcfile = clip_.toStdString();
        write_settings_file(home_->default_settings_file(), settings);
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QLabel* info = window.refs().source_info_text;
        QTRY_COMPARE(info->text(), QStringLiteral("0:02 · 160x120 · 25 fps · video mpeg4 · audio pcm_s16le"));
        QVERIFY(!info->isHidden());

        const QString loaded = home_->file(QStringLiteral("large.prefs"));
        settings.srcfile = large_clip_.toStdString();
        write_settings_file(loaded, settings);
        window.load_from(loaded.toStdString());
        QTRY_COMPARE(info->text(), QStringLiteral("0:01 · 320x240 · 25 fps · video mpeg4 · audio pcm_s16le"));
        // A loaded source that is no file has no line.
        settings.srcfile = film(QStringLiteral("gone.mkv")).toStdString();
        write_settings_file(loaded, settings);
        window.load_from(loaded.toStdString());
        QTest::qWait(200);
        QVERIFY(info->isHidden());
    }

    // Typing goes on through paths that are no file: nothing is taken until the typing rests on one that is.
    void typed_source_is_taken_once_it_names_a_file() {
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QLabel* info = window.refs().source_info_text;
        QLineEdit* source = line_edit(window, "srcfile");
        const QString destination_before = field_text(window, "destfile");

        // A folder, and a file that is not there, rest as long as they like: nothing follows.
        for (const QString& not_a_file : {films_, film(QStringLiteral("gone.mkv"))}) {
            type_over(source, not_a_file);
            QTest::qWait(FileHooks::typing_pause_ms * 3);
            QCOMPARE(field_text(window, "destfile"), destination_before);
            QVERIFY(info->isHidden());
        }
        // Key by key, the path names a file only at its end; the pause after it takes it, as a pick would.
        type_over(source, clip_);
        QCOMPARE(field_text(window, "destfile"), destination_before);
        QTRY_COMPARE(field_text(window, "destfile"), home_->file(QStringLiteral("clip.avi")));
        QTRY_COMPARE(info->text(), QStringLiteral("0:02 · 160x120 · 25 fps · video mpeg4 · audio pcm_s16le"));
        QVERIFY(!info->isHidden());
        // Leaving the field after that takes nothing a second time: the user's own destination would be said kept.
        type_over(line_edit(window, "destfile"), home_->file(QStringLiteral("mine.avi")));
        source->setFocus();
        QTest::keyClick(source, Qt::Key_Return);
        QTest::qWait(FileHooks::typing_pause_ms * 2);
        QVERIFY(window.refs().outcome_bar->isHidden());
        QCOMPARE(info->text(), QStringLiteral("0:02 · 160x120 · 25 fps · video mpeg4 · audio pcm_s16le"));
    }

    // The line's name carries what it shows, as it changes.
    void source_line_is_read_by_what_it_shows() {
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QLabel* info = window.refs().source_info_text;
        const QString small = QStringLiteral("0:02 · 160x120 · 25 fps · video mpeg4 · audio pcm_s16le");
        const QString large = QStringLiteral("0:01 · 320x240 · 25 fps · video mpeg4 · audio pcm_s16le");
        pick_source(window, clip_);
        QTRY_COMPARE(info->text(), small);
        QVERIFY2(accessible_name(info).contains(small), qPrintable(accessible_name(info)));
        pick_source(window, large_clip_);
        QTRY_COMPARE(info->text(), large);
        QVERIFY2(accessible_name(info).contains(large), qPrintable(accessible_name(info)));
        QVERIFY(!accessible_name(info).contains(small));
        // typed over: the line is gone, and so is what its name told
        line_edit(window, "srcfile")->setFocus();
        QTest::keyClick(line_edit(window, "srcfile"), Qt::Key_Backspace);
        QVERIFY(info->isHidden());
        QVERIFY(!accessible_name(info).contains(QLatin1String("320x240")));
        QVERIFY(!accessible_name(info).isEmpty());
    }
};

}  // namespace kovrel::ui::testing

QTEST_MAIN(kovrel::ui::testing::SourceFollowTest)
#include "source_follow_test.moc"
