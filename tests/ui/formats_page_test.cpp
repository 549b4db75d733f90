// The formats page offscreen: it holds every formats field under its label, it enables what its choices use, the
// classic encoder disables it with a line that says why, the destination follows the container, and the presets of
// today's files set the window to what their files hold.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <memory>
#include <optional>

#include "core/field_access.h"
#include "core/field_table.h"
#include "prefs/settings_file.h"
#include "tests/support/stand_in.h"
#include "tests/ui/gestures.h"
#include "tests/ui/window_fixture.h"
#include "ui/file_hooks.h"
#include "ui/gadgets.h"
#include "ui/outcome_bar.h"
#include "ui/pages.h"
#include "ui/presets.h"
#include "ui/shown_state.h"

Q_DECLARE_METATYPE(std::optional<kovrel::core::EncoderForms>)

namespace kovrel::ui::testing {
namespace {

QWidget* formats_page(const MainWindow& window) {
    return window.findChild<QScrollArea*>(QStringLiteral("formatsScrollArea"))->widget();
}

// "name=value,..." over the built-in values; a choice's value by its index.
core::EncodeSettings settings_with(const QString& changes) {
    core::EncodeSettings settings;
    for (const QString& change : changes.split(QLatin1Char(','))) {
        if (change.isEmpty()) {
            continue;  // "" is the built-in values
        }
        core::set_number(settings, core::field(change.section(QLatin1Char('='), 0, 0).toStdString()),
                         change.section(QLatin1Char('='), 1).toInt());
    }
    return settings;
}

QString destination(const MainWindow& window) {
    return to_qstring(window.text(core::field("destfile")));
}

// The container chosen as a user chooses it, and the window's answer to it.
void choose_container(MainWindow& window, int32_t container) {
    qobject_cast<QComboBox*>(window.refs().gadget("container"))->setCurrentIndex(container);
    QCoreApplication::processEvents();
}

// What the bar tells while it shows a problem; empty while it is hidden.
QString told(const MainWindow& window) {
    return window.refs().outcome_bar->isHidden() ? QString() : window.refs().outcome_bar->text();
}

void write_program(const QString& path, test_support::StandInForms forms) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(test_support::stand_in_script("exit 0\n", forms)));
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

}  // namespace

class FormatsPageTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TemporaryHome> home_;

  private slots:
    void initTestCase() { home_ = std::make_unique<TemporaryHome>(); }
    void init() { QFile::remove(home_->default_settings_file()); }

    // Every formats field, and only those, on the page: its gadget beside the label of the table, named for an
    // assistive tool by that label.
    void page_holds_every_formats_field_under_its_label() {
        WindowUnderTest under_test;
        const MainWindow& window = under_test.window();
        const QTabWidget* pages = window.refs().main_register;
        QCOMPARE(pages->tabText(pages->indexOf(window.findChild<QScrollArea*>(QStringLiteral("formatsScrollArea")))),
                 QStringLiteral("formats"));
        const QWidget* page = formats_page(window);
        for (const core::FieldInfo& f : core::fields()) {
            QWidget* gadget = window.refs().gadget(f);
            const QString name = to_qstring(f.name);
            QVERIFY2(page->isAncestorOf(gadget) == core::is_formats_field(f), qPrintable(name));
            if (!core::is_formats_field(f)) {
                continue;
            }
            const QString label = to_qstring(f.label);
            int labels = 0;
            for (const QLabel* shown : page->findChildren<QLabel*>()) {
                labels += shown->buddy() == gadget && shown->text() == label ? 1 : 0;
            }
            QVERIFY2(labels == 1, qPrintable(name));
            QVERIFY2(gadget->accessibleName().contains(label), qPrintable(name));
            if (const auto* slider = qobject_cast<NumberSlider*>(gadget)) {
                QCOMPARE(slider->slider()->accessibleName(), gadget->accessibleName());
            }
        }
        // A label alone would not say what it sets.
        QCOMPARE(window.refs().gadget("range_start")->accessibleName(), QStringLiteral("range: from"));
        QCOMPARE(window.refs().gadget("h26x_bitrate")->accessibleName(), QStringLiteral("video: bitrate (kbit/s)"));
        QCOMPARE(window.refs().gadget("subtitle_track")->accessibleName(), QStringLiteral("subtitle track"));
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("rangeFormsText"))->text(), QLatin1String(range_forms_text));
    }

    // What the page's choices and the encoder's forms enable, in the pure function and on the window alike.
    void page_enables_what_its_choices_use_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<std::optional<core::EncoderForms>>("forms");
        QTest::addColumn<QStringList>("can_use");
        QTest::addColumn<QStringList>("cannot_use");
        const QStringList always = {"container", "video_format", "audio_format",   "audio_track",  "range_start",
                                    "range_end", "deinterlace",  "subtitle_track", "subtitle_file"};
        const auto current = std::optional(core::EncoderForms::current);
        QTest::newRow("built-in values") << "" << current << always
                                         << QStringList{"h26x_preset", "h264_tune",   "h264_profile",
                                                        "h26x_rate",   "h26x_crf",    "h26x_bitrate",
                                                        "h26x_passes", "h26x_keyint", "audio_kbps"};
        QTest::newRow("h264 by crf") << "video_format=1,h26x_rate=0" << current
                                     << QStringList{"h26x_preset", "h264_tune", "h264_profile",
                                                    "h26x_rate",   "h26x_crf",  "h26x_keyint"}
                                     << QStringList{"h26x_bitrate", "h26x_passes", "audio_kbps"};
        QTest::newRow("h264 by bitrate") << "video_format=1,h26x_rate=1" << current
                                         << QStringList{"h264_tune", "h26x_bitrate", "h26x_passes"}
                                         << QStringList{"h26x_crf"};
        QTest::newRow("h265 by crf") << "video_format=2,h26x_rate=0" << current
                                     << QStringList{"h26x_preset", "h26x_rate", "h26x_crf", "h26x_keyint"}
                                     << QStringList{"h264_tune", "h264_profile", "h26x_bitrate", "h26x_passes"};
        QTest::newRow("h265 by bitrate") << "video_format=2,h26x_rate=1" << current
                                         << QStringList{"h26x_bitrate", "h26x_passes"}
                                         << QStringList{"h26x_crf", "h264_tune", "h264_profile"};
        QTest::newRow("a bitrate set, the video page's codec")
            << "h26x_rate=1" << current << QStringList{} << QStringList{"h26x_bitrate", "h26x_passes"};
        QTest::newRow("aac") << "audio_format=1" << current << QStringList{"audio_kbps"} << QStringList{};
        QTest::newRow("opus") << "audio_format=2" << current << QStringList{"audio_kbps"} << QStringList{};
        QTest::newRow("forms not known yet") << "video_format=1,audio_format=1" << std::optional<core::EncoderForms>()
                                             << QStringList{"container", "h26x_crf", "audio_kbps"} << QStringList{};
        QStringList every_formats_field;
        for (const core::FieldInfo& f : core::formats_fields()) {
            every_formats_field << to_qstring(f.name);
        }
        QTest::newRow("classic forms: none, the other pages as they were")
            << "video_format=1,audio_format=1,video_codec=1,audio_codec=2" << std::optional(core::EncoderForms::classic)
            << QStringList{"video_codec", "autopass", "mp3_type"} << every_formats_field;
    }

    void page_enables_what_its_choices_use() {
        QFETCH(QString, settings);
        QFETCH(std::optional<core::EncoderForms>, forms);
        QFETCH(QStringList, can_use);
        QFETCH(QStringList, cannot_use);
        const ShownState state = shown_state(settings_with(settings), forms);
        for (const QString& name : can_use) {
            QVERIFY2(usable(state, core::field(name.toStdString())), qPrintable(name));
        }
        for (const QString& name : cannot_use) {
            QVERIFY2(!usable(state, core::field(name.toStdString())), qPrintable(name));
        }
        QCOMPARE(state.formats_note, forms == core::EncoderForms::classic);

        // The window follows its choices as the user makes them, whatever the order.
        if (forms == core::EncoderForms::classic) {
            return;  // the real encoder here is of today's kind: the next test holds the classic one
        }
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        const core::EncodeSettings wanted = settings_with(settings);
        for (const core::FieldInfo& f : core::formats_fields()) {
            if (f.kind == core::FieldKind::choice) {
                qobject_cast<QComboBox*>(window.refs().gadget(f))->setCurrentIndex(core::get_number(wanted, f));
            }
        }
        const ShownState shown = shown_state(window.current_settings(), window.encoder_forms());
        for (const core::FieldInfo& f : core::formats_fields()) {
            QVERIFY2(window.refs().gadget(f)->isEnabled() == usable(shown, f), qPrintable(to_qstring(f.name)));
        }
    }

    // An encoder of the classic kind writes none of today's files: the page's groups cannot be used, and its line
    // says why and what to do; today's encoder takes them again.
    void classic_encoder_disables_the_page_with_its_line() {
        const QString classic = home_->file(QStringLiteral("classic mencoder"));
        const QString today = home_->file(QStringLiteral("today's mencoder"));
        write_program(classic, test_support::StandInForms::classic);
        write_program(today, test_support::StandInForms::current);
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.refs().main_register->setCurrentWidget(
            window.findChild<QScrollArea*>(QStringLiteral("formatsScrollArea")));
        const auto* note = window.findChild<QLabel*>(QStringLiteral("formatsNoteText"));
        QVERIFY(note != nullptr);
        QCOMPARE(note->text(), QLatin1String(classic_formats_note_text));
        QVERIFY(note->text().contains(QLatin1String("sudo apt install mencoder")));

        window.set_text(core::field("mencoder_exe"), classic.toStdString());
        QTRY_COMPARE_WITH_TIMEOUT(window.encoder_forms(), std::optional(core::EncoderForms::classic), 10000);
        QVERIFY(note->isVisible());
        for (const core::FieldInfo& f : core::formats_fields()) {
            QVERIFY2(!window.refs().gadget(f)->isEnabled(), qPrintable(to_qstring(f.name)));
        }
        QVERIFY(window.refs().gadget("video_codec")->isEnabled());
        QVERIFY(window.refs().gadget("audio_codec")->isEnabled());

        window.set_text(core::field("mencoder_exe"), today.toStdString());
        QTRY_COMPARE_WITH_TIMEOUT(window.encoder_forms(), std::optional(core::EncoderForms::current), 10000);
        QVERIFY(!note->isVisible());
        QVERIFY(window.refs().gadget("container")->isEnabled());
        QVERIFY(window.refs().gadget("subtitle_file")->isEnabled());
        QVERIFY(!window.refs().gadget("h26x_crf")->isEnabled());  // the video page's codec: no x264 settings
    }

    // A destination Kovrel suggested takes the container's extension, and stays clear of the source's name; one
    // the user named stays, and the bar says so when it names another kind of file.
    void destination_follows_the_container() {
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        const QString source = home_->file(QStringLiteral("holiday.mkv"));
        QFile(source).open(QIODevice::WriteOnly);
        QVERIFY(window.refs().srcfile_requester->take(source));
        QCOMPARE(destination(window), home_->file(QStringLiteral("holiday.avi")));
        choose_container(window, core::container::mp4);
        QCOMPARE(destination(window), home_->file(QStringLiteral("holiday.mp4")));
        choose_container(window, core::container::mkv);
        QCOMPARE(destination(window), home_->file(QStringLiteral("holiday-encoded.mkv")));
        QCOMPARE(told(window), QString());
        // A new source under the container chosen.
        const QString other = home_->file(QStringLiteral("party.avi"));
        QFile(other).open(QIODevice::WriteOnly);
        QVERIFY(window.refs().srcfile_requester->take(other));
        QCOMPARE(destination(window), home_->file(QStringLiteral("party.mkv")));

        auto* typed = qobject_cast<QLineEdit*>(window.refs().gadget("destfile"));
        typed->clear();
        QTest::keyClicks(typed, home_->file(QStringLiteral("mine.mkv")));
        choose_container(window, core::container::mp4);
        QCOMPARE(destination(window), home_->file(QStringLiteral("mine.mkv")));
        QCOMPARE(told(window),
                 destination_kept_for_container_text(home_->file(QStringLiteral("mine.mkv")), core::container::mp4));
        QVERIFY(told(window).contains(QLatin1String(".mp4")));
        window.refs().outcome_bar->clear_problem();
        choose_container(window, core::container::mkv);  // the name is of that kind: nothing to say
        QCOMPARE(destination(window), home_->file(QStringLiteral("mine.mkv")));
        QCOMPARE(told(window), QString());
    }

    // A preset that changes the container moves a suggested destination with it once it has loaded.
    void a_preset_moves_a_suggested_destination() {
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        const QString source = home_->file(QStringLiteral("concert.avi"));
        QFile(source).open(QIODevice::WriteOnly);
        QVERIFY(window.refs().srcfile_requester->take(source));
        QCOMPARE(destination(window), home_->file(QStringLiteral("concert-encoded.avi")));
        entry_of(menu_of(window, "presetsMenu"), QStringLiteral("H.264 MP4 for phones and the web"))->trigger();
        QTRY_COMPARE(destination(window), home_->file(QStringLiteral("concert.mp4")));
        QCOMPARE(told(window), QString());
    }

    // The save dialog for the destination offers the container's kind first.
    void destination_dialog_offers_the_containers_kind_data() {
        QTest::addColumn<int>("container");
        QTest::addColumn<QString>("first_filter");
        QTest::newRow("avi") << core::container::avi << "AVI files (*.avi)";
        QTest::newRow("mp4") << core::container::mp4 << "MP4 files (*.mp4)";
        QTest::newRow("mkv") << core::container::mkv << "MKV files (*.mkv)";
    }

    void destination_dialog_offers_the_containers_kind() {
        QFETCH(int, container);
        QFETCH(QString, first_filter);
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        choose_container(window, container);
        for (const char* button : {"destfileButton", "subtitleFileButton"}) {
            std::optional<RequesterQuestion> asked;
            set_next_requester_answer([&asked](const RequesterQuestion& question) {
                asked = question;
                return QString();
            });
            QTest::mouseClick(window.findChild<QPushButton*>(QLatin1String(button)), Qt::LeftButton);
            QVERIFY2(asked.has_value(), button);
            QCOMPARE(asked->filters.last(), QStringLiteral("All files (*)"));
            if (QLatin1String(button) == QLatin1String("destfileButton")) {
                QCOMPARE(asked->mode, RequesterMode::save_file);
                QCOMPARE(asked->filters, QStringList({first_filter, QStringLiteral("All files (*)")}));
            } else {
                QCOMPARE(asked->mode, RequesterMode::open_file);
                QVERIFY2(asked->filters.first().startsWith(QLatin1String("Subtitle files (*.srt *.ass")),
                         qPrintable(asked->filters.first()));
            }
        }
    }

    // Each preset of today's files sets the window to what its file holds, read through the settings file, and
    // holds what its name promises; written as the writer makes such a file.
    void each_new_preset_sets_the_window_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("promised");
        QTest::newRow("H.264") << "H.264 MP4 for phones and the web"
                               << "container=1,video_format=1,h26x_preset=5,h26x_rate=0,h26x_crf=20,h264_profile=3,"
                                  "audio_format=1,audio_kbps=160";
        QTest::newRow("H.265") << "H.265 MKV to keep"
                               << "container=2,video_format=2,h26x_preset=5,h26x_rate=0,h26x_crf=24,"
                                  "audio_format=2,audio_kbps=128";
        QTest::newRow("MPEG-4") << "MPEG-4 AVI for old players"
                                << "container=0,video_format=0,video_codec=1,vqscale_enabled=1,vqscale=4,"
                                   "audio_format=0,audio_codec=2";
    }

    void each_new_preset_sets_the_window() {
        QFETCH(QString, name);
        QFETCH(QString, promised);
        const QString path = shipped_presets_folder() + QLatin1Char('/') + name + QStringLiteral(".prefs");
        core::EncodeSettings in_file;
        core::SettingsAccess file_access(in_file);
        core::StringSink messages;
        QVERIFY(prefs::load_settings_file(file_access, path.toStdString(), messages));
        QCOMPARE(messages.text(), std::string());

        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        // Another preset first, so that each field the preset sets is seen to change where it differs.
        window.set_number(core::field("container"), core::container::mkv);
        window.set_number(core::field("h26x_crf"), 40);
        window.set_number(core::field("audio_codec"), core::audio::pcm);
        entry_of(menu_of(window, "presetsMenu"), name)->trigger();
        QVERIFY(under_test.out().text().ends_with("load ok\n"));
        const core::EncodeSettings shown = window.current_settings();
        for (const core::FieldInfo& f : core::fields()) {
            if (kept_by_presets(f) || f.name == "save_path" || f.name == "load_path") {
                continue;
            }
            const bool same = f.kind == core::FieldKind::text
                                  ? core::get_text(shown, f) == core::get_text(in_file, f)
                                  : core::get_number(shown, f) == core::get_number(in_file, f);
            QVERIFY2(same, qPrintable(to_qstring(f.name)));
        }
        const core::EncodeSettings wanted = settings_with(promised);
        for (const QString& change : promised.split(QLatin1Char(','))) {
            const core::FieldInfo& f = core::field(change.section(QLatin1Char('='), 0, 0).toStdString());
            QVERIFY2(core::get_number(shown, f) == core::get_number(wanted, f), qPrintable(change));
        }
        // The page's rules ran for what the preset set.
        const ShownState state = shown_state(shown, window.encoder_forms());
        for (const core::FieldInfo& f : core::formats_fields()) {
            QVERIFY2(window.refs().gadget(f)->isEnabled() == usable(state, f), qPrintable(to_qstring(f.name)));
        }

        // Written again from what it holds, the file is the same, byte for byte.
        const QString again = home_->file(QStringLiteral("again.prefs"));
        QVERIFY(prefs::save_settings_file(file_access, again.toStdString(), messages));
        QCOMPARE(read_file(again), read_file(path));
    }
};

}  // namespace kovrel::ui::testing

QTEST_MAIN(kovrel::ui::testing::FormatsPageTest)
#include "formats_page_test.moc"
