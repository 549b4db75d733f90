// The window on a netbook's 1024x600 at QT_SCALE_FACTOR=2: 512x300 for the window. Every page fits by scrolling,
// whatever shows: the settings pages, the busy page, the outcome bar above them; and "encode" can be scrolled to.
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "tests/ui/window_fixture.h"
#include "ui/outcome_bar.h"

namespace kovrel::ui::testing {
namespace {

// The window manager's frame around the window, as the window allows for it when it opens.
constexpr QSize frame_allowance(16, 48);

QString size_text(const QSize& size) {
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

}  // namespace

class SmallScreenTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TemporaryHome> home_;

    static QSize room(const QWidget& window) { return window.screen()->availableSize() - frame_allowance; }

  private slots:
    void initTestCase() {
        home_ = std::make_unique<TemporaryHome>();
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 512, 300));
    }

    void window_can_be_as_small_as_the_screen_whatever_shows() {
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QSize fits = room(window);
        const auto check = [&window, &fits](const char* showing) {
            const QSize least = window.minimumSizeHint();
            QVERIFY2(
                least.width() <= fits.width() && least.height() <= fits.height(),
                qPrintable(QStringLiteral("%1: at least %2 in %3").arg(showing, size_text(least), size_text(fits))));
        };
        check("the settings pages");
        QTabWidget* pages = window.refs().main_register;
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            const QSize least = pages->widget(i)->minimumSizeHint();
            QVERIFY2(least.width() <= fits.width() && least.height() <= fits.height(),
                     qPrintable(pages->tabText(i) + QStringLiteral(": at least ") + size_text(least)));
        }
        window.refs().outcome_bar->show_problem(
            QStringLiteral("cannot open /home/someone/a rather long folder name/and a settings file.prefs\n"
                           "load went wrong\n"));
        check("the settings pages under a problem");
        window.show_busy_page();
        check("the busy page under a problem");
        window.refs().outcome_bar->hide();
        check("the busy page");
        window.show_settings_pages();

        // At its least size, the window's "encode" can be scrolled to.
        window.resize(window.minimumSizeHint());
        pages->setCurrentIndex(0);
        QPushButton* encode = window.refs().encode_button;
        auto* area = qobject_cast<QScrollArea*>(pages->widget(0));
        QVERIFY(area != nullptr && area->widget()->isAncestorOf(encode));
        area->ensureWidgetVisible(encode);
        QTRY_VERIFY(!encode->visibleRegion().isEmpty());
        QCOMPARE(encode->visibleRegion().boundingRect().size(), encode->size());
    }

    // A first start opens the window within the screen, at most as large as the screen holds.
    void first_start_opens_within_the_screen() {
        WindowUnderTest under_test;
        MainWindow& window = under_test.window();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QSize size = window.frameGeometry().size();
        QVERIFY2(size.width() <= 512 && size.height() <= 300, qPrintable(size_text(size)));
    }
};

}  // namespace kovrel::ui::testing

// Offscreen, on a screen of 1024x600 at twice the scale, as a configuration file describes it to the platform.
int main(int argc, char** argv) {
    QTemporaryDir folder;
    if (!kovrel::ui::testing::use_offscreen_screen(folder, "netbook", 1024, 600)) {
        return 1;
    }
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    kovrel::ui::testing::SmallScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "small_screen_test.moc"
