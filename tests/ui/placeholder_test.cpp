// The built-in source and destination ("srcfile", "destfile") name no file: the window shows them as the grey
// placeholders of empty fields, while the settings keep them as they always were.
#include <QAccessible>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/field_table.h"
#include "tests/support/first_start_file.h"
#include "tests/ui/window_fixture.h"
#include "ui/gadgets.h"

namespace kovrel::ui::testing {
namespace {

using test_support::first_start_file;

QLineEdit* edit_of(const MainWindow& window, std::string_view field_name) {
    return qobject_cast<QLineEdit*>(window.refs().gadget(field_name));
}

QString value_of(const MainWindow& window, std::string_view field_name) {
    return to_qstring(window.text(core::field(field_name)));
}

// The window on screen with the focus at the end of the field's edit, as a user has it before typing.
QLineEdit* focus_at_end(MainWindow& window, std::string_view field_name) {
    QLineEdit* edit = edit_of(window, field_name);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return nullptr;
    }
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_End);
    return edit;
}

}  // namespace

class PlaceholderTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TemporaryHome> home_;

  private slots:
    void initTestCase() { home_ = std::make_unique<TemporaryHome>(); }

    void init() { QFile::remove(home_->default_settings_file()); }

    // What the user and an assistive tool meet on a first start; the encoder program's built-in value is a real
    // one and stays plain text.
    void first_start_shows_the_built_in_paths_as_placeholders_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("placeholder");
        QTest::newRow("the source") << "srcfile"
                                    << "source file" << QString() << "srcfile";
        QTest::newRow("the destination") << "destfile"
                                         << "destination file" << QString() << "destfile";
        QTest::newRow("the encoder program") << "mencoder_exe"
                                             << "mencoder exe :"
                                             << "mencoder" << QString();
    }

    void first_start_shows_the_built_in_paths_as_placeholders() {
        QFETCH(QString, field);
        QFETCH(QString, spoken);
        QFETCH(QString, shown);
        QFETCH(QString, placeholder);
        WindowUnderTest under_test;
        const MainWindow& window = under_test.window();
        const std::string name = field.toStdString();
        const core::FieldInfo& f = core::field(name);
        QLineEdit* edit = edit_of(window, name);
        QCOMPARE(edit->text(), shown);
        QCOMPARE(edit->placeholderText(), placeholder);
        QCOMPARE(value_of(window, name), to_qstring(f.text_default));  // what the settings read
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(edit);
        QVERIFY(heard != nullptr);
        QCOMPARE(heard->text(QAccessible::Name), spoken);
        QCOMPARE(heard->text(QAccessible::Value), shown);
        if (!placeholder.isEmpty()) {
            QCOMPARE(heard->text(QAccessible::Description), placeholder);
        }
    }

    // The built-in values go into the settings file as they always have, and come back from it as placeholders.
    void first_start_saves_the_built_in_values_and_loads_them_as_placeholders() {
        {
            WindowUnderTest under_test;
            QTest::mouseClick(under_test.window().refs().saveasdef_button, Qt::LeftButton);
        }
        QCOMPARE(read_file(home_->default_settings_file()), std::string(first_start_file));
        WindowUnderTest next;
        for (std::string_view name : {"srcfile", "destfile"}) {
            QCOMPARE(edit_of(next.window(), name)->text(), QString());
            QCOMPARE(edit_of(next.window(), name)->placeholderText(), to_qstring(name));
            QCOMPARE(value_of(next.window(), name), to_qstring(name));
        }
    }

    // What the user types is the whole value, the placeholder no part of it; cleared, the field holds nothing and
    // no longer shows the built-in value either.
    void typed_then_cleared_is_empty_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("the source") << "srcfile";
        QTest::newRow("the destination") << "destfile";
    }

    void typed_then_cleared_is_empty() {
        QFETCH(QString, field);
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        const std::string name = field.toStdString();
        QLineEdit* edit = focus_at_end(window, name);
        QVERIFY(edit != nullptr);
        QTest::keyClicks(edit, QStringLiteral("a.avi"));
        QCOMPARE(value_of(window, name), QStringLiteral("a.avi"));
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(edit, Qt::Key_Backspace);
        }
        QCOMPARE(edit->text(), QString());
        QCOMPARE(edit->placeholderText(), QString());
        QCOMPARE(value_of(window, name), QString());
    }

    // A settings file with the built-in values brings the placeholders back, over a path and over a field the user
    // emptied alike.
    void loading_the_built_in_values_shows_the_placeholders_again() {
        const QString file = home_->file(QStringLiteral("built-in.prefs"));
        write_settings_file(file, core::EncodeSettings());
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        window.set_text(core::field("destfile"), "/films/holiday.avi");
        QLineEdit* source = focus_at_end(window, "srcfile");
        QVERIFY(source != nullptr);
        QTest::keyClick(source, Qt::Key_A);
        QTest::keyClick(source, Qt::Key_Backspace);
        QCOMPARE(value_of(window, "srcfile"), QString());
        set_next_requester_path(file);
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("loadButton")), Qt::LeftButton);
        for (std::string_view name : {"srcfile", "destfile"}) {
            QCOMPARE(edit_of(window, name)->text(), QString());
            QCOMPARE(edit_of(window, name)->placeholderText(), to_qstring(name));
            QCOMPARE(value_of(window, name), to_qstring(name));
        }
    }
};

}  // namespace kovrel::ui::testing

QTEST_MAIN(kovrel::ui::testing::PlaceholderTest)
#include "placeholder_test.moc"
