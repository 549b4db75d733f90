// The limits of the window's text gadgets: the table of limits that a settings record is run through too, and
// what the user's edits keep of a text in either of the encodings a settings file brings (UTF-8 or Latin-1).
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "core/field_table.h"
#include "tests/support/limit_cases.h"
#include "tests/ui/window_fixture.h"
#include "ui/gadgets.h"

namespace kovrel::ui::testing {
namespace {

QByteArray bytes(const std::string& text) {
    return QByteArray::fromStdString(text);
}

// Puts the window on screen with the focus in the field's string and the cursor at its end, as a user would
// before typing. The fields used here are on the first page, in its first row.
QLineEdit* focus_at_end(MainWindow& window, const core::FieldInfo& f) {
    auto* string = qobject_cast<QLineEdit*>(window.refs().gadget(f));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return nullptr;
    }
    string->setFocus();
    QTest::keyClick(string, Qt::Key_End);
    return string;
}

void type(QLineEdit* string, const QString& text) {
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, string, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

void paste(QLineEdit* string, const QString& text) {
    QApplication::clipboard()->setText(text);
    QTest::keyClick(string, Qt::Key_V, Qt::ControlModifier);
}

}  // namespace

class FieldLimitsTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TemporaryHome> home_;

  private slots:
    void initTestCase() { home_ = std::make_unique<TemporaryHome>(); }

    void gadgets_keep_what_the_table_says_data() {
        QTest::addColumn<size_t>("row");
        for (size_t row = 0; row < test_support::limit_cases().size(); ++row) {
            QTest::newRow(test_support::limit_cases()[row].name.c_str()) << row;
        }
    }

    void gadgets_keep_what_the_table_says() {
        QFETCH(size_t, row);
        const test_support::LimitCase& c = test_support::limit_cases()[row];
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        const core::FieldInfo& f = core::field(c.field);
        window.set_text(f, c.text);
        QCOMPARE(bytes(window.text(f)), bytes(c.kept));
    }

    // A settings file in Latin-1 brings a path whose every byte is one character: the user sees all of it, and an
    // edit keeps the bytes it does not touch.
    void latin1_path_of_the_longest_length_shown_whole_and_kept_by_an_edit() {
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        const core::FieldInfo& f = core::field("mencoder_exe");
        window.set_text(f, std::string(501, '\xe4'));
        QLineEdit* string = focus_at_end(window, f);
        QVERIFY(string != nullptr);
        QCOMPARE(string->text(), QString(501, QChar(0xe4)));
        QTest::keyClick(string, Qt::Key_Backspace);
        type(string, QStringLiteral("x"));
        QCOMPARE(bytes(window.text(f)), QByteArray(500, '\xe4') + "x");
    }

    // What the user types or pastes is stored in the encoding of the text it joins, and the limit counts the
    // bytes so stored.
    void edits_join_the_text_in_its_encoding_data() {
        QTest::addColumn<QByteArray>("set");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QByteArray>("kept");
        const QString a_umlaut(1, QChar(0xe4));
        QTest::newRow("typed into latin-1")
            << QByteArray("caf\xe9.av") << "type" << QStringLiteral("\u00ef") << QByteArray("caf\xe9.av\xef");
        QTest::newRow("typed into utf-8") << QByteArray("caf\xc3\xa9.av") << "type" << QStringLiteral("\u00ef")
                                          << QByteArray("caf\xc3\xa9.av\xc3\xaf");
        QTest::newRow("a character latin-1 lacks makes it all utf-8")
            << QByteArray("caf\xe9 ") << "type" << QStringLiteral("\u20ac") << QByteArray("caf\xc3\xa9 \xe2\x82\xac");
        QTest::newRow("pasted into latin-1, one byte a character")
            << QByteArray("caf\xe9") << "paste" << a_umlaut.repeated(600)
            << QByteArray("caf\xe9") + QByteArray(497, '\xe4');
        QTest::newRow("pasted into utf-8, two bytes a character")
            << QByteArray("caf\xc3\xa9") << "paste" << a_umlaut.repeated(600)
            << QByteArray("caf\xc3\xa9") + QByteArray("\xc3\xa4").repeated(248);
        QTest::newRow("pasted into utf-8, a four-byte character cut whole")
            << QByteArray(496, 'a') << "paste" << QStringLiteral("ab\U0001F600") << QByteArray(496, 'a') + "ab";
    }

    void edits_join_the_text_in_its_encoding() {
        QFETCH(QByteArray, set);
        QFETCH(QString, how);
        QFETCH(QString, input);
        QFETCH(QByteArray, kept);
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        const core::FieldInfo& f = core::field("srcfile");
        window.set_text(f, set.toStdString());
        QLineEdit* string = focus_at_end(window, f);
        QVERIFY(string != nullptr);
        if (how == QLatin1String("type")) {
            type(string, input);
        } else {
            paste(string, input);
        }
        QCOMPARE(bytes(window.text(f)), kept);
    }

    // The file dialog names a file as the file system does, in UTF-8, whatever the string held before.
    void a_picked_path_replaces_a_latin1_text_as_utf8() {
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        const core::FieldInfo& f = core::field("srcfile");
        window.set_text(f, "caf\xe9.avi");
        set_next_requester_path(QStringLiteral("/videos/caf\u00e9.avi"));
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("srcfileButton")), Qt::LeftButton);
        QCOMPARE(bytes(window.text(f)), QByteArray("/videos/caf\xc3\xa9.avi"));
    }
};

}  // namespace kovrel::ui::testing

QTEST_MAIN(kovrel::ui::testing::FieldLimitsTest)
#include "field_limits_test.moc"
