// What an assistive tool reads of the window: every control the keyboard can reach has a name (its own, its
// label's, or its text), and the menus' actions have one too.
#include <QAccessible>
#include <QAction>
#include <QMenuBar>
#include <QTest>
#include <QWidget>
#include <memory>

#include "tests/ui/window_fixture.h"

namespace kovrel::ui::testing {

class AccessibilityTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TemporaryHome> home_;

  private slots:
    void initTestCase() { home_ = std::make_unique<TemporaryHome>(); }

    void every_control_the_keyboard_reaches_has_a_name() {
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QStringList nameless;
        int controls = 0;
        for (QWidget* widget : window.findChildren<QWidget*>()) {
            // A label is named by its text, which it has whenever it shows.
            if (widget->focusPolicy() == Qt::NoFocus || widget->focusProxy() != nullptr || widget->inherits("QLabel")) {
                continue;
            }
            QAccessibleInterface* seen = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(seen != nullptr);
            ++controls;
            if (seen->text(QAccessible::Name).trimmed().isEmpty()) {
                nameless << widget->metaObject()->className() + QStringLiteral(" ") + widget->objectName();
            }
        }
        QVERIFY(controls > 80);  // every gadget, the buttons and the bars' controls
        QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join(QStringLiteral(", "))));
    }

    void every_menu_action_has_a_name() {
        WindowUnderTest under_test;
        auto* bar = under_test.window().findChild<QMenuBar*>();
        QVERIFY(bar != nullptr);
        for (QAction* action : bar->findChildren<QAction*>()) {
            if (!action->isSeparator()) {
                QVERIFY2(!action->text().remove(QLatin1Char('&')).trimmed().isEmpty(),
                         qPrintable(action->objectName()));
            }
        }
    }
};

}  // namespace kovrel::ui::testing

QTEST_MAIN(kovrel::ui::testing::AccessibilityTest)
#include "accessibility_test.moc"
