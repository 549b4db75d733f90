// The tooltips of the lavc options, lame values, effects and formats fields: one for each, shown on its gadget in the
// window, and every limit one states is the field table's.
#include <QRegularExpression>
#include <QTest>
#include <memory>

#include "core/field_table.h"
#include "tests/ui/window_fixture.h"
#include "ui/gadgets.h"
#include "ui/hints.h"

namespace kovrel::ui::testing {
namespace {

bool wants_a_hint(const core::FieldInfo& f) {
    return f.lavc != core::LavcForm::none || f.mp3_modes != 0 || f.page == core::Page::effects ||
           f.page == core::Page::formats;
}

QString hint_of(const core::FieldInfo& f) {
    return to_qstring(hint_for(f.name));
}

}  // namespace

class HintsTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TemporaryHome> home_;

  private slots:
    void initTestCase() { home_ = std::make_unique<TemporaryHome>(); }

    void every_option_and_effect_shows_its_hint() {
        WindowUnderTest under_test;
        const WindowRefs& refs = under_test.window().refs();
        for (const core::FieldInfo& f : core::fields()) {
            if (!wants_a_hint(f)) {
                continue;
            }
            const QString hint = hint_of(f);
            const QString name = to_qstring(f.name);
            QVERIFY2(!hint.isEmpty(), qPrintable(name));
            QCOMPARE(refs.gadget(f)->toolTip(), hint);
            QCOMPARE(refs.gadget(f)->accessibleDescription(), hint);
            // One sentence: a full stop at the end and none inside.
            QVERIFY2(hint.endsWith(QLatin1Char('.')) && !hint.contains(QLatin1String(". ")), qPrintable(name));
        }
    }

    // A hint that tells a range tells the field's own: a slider's minimum and maximum, a string's most bytes.
    void every_stated_limit_is_the_tables() {
        static const QRegularExpression range(QStringLiteral("from (-?\\d+) to (-?\\d+)"));
        static const QRegularExpression most(QStringLiteral("at most (\\d+) (characters|bytes)"));
        for (const core::FieldInfo& f : core::fields()) {
            const QString hint = hint_of(f);
            const QString name = to_qstring(f.name);
            if (hint.isEmpty()) {
                continue;
            }
            const QRegularExpressionMatch stated_range = range.match(hint);
            QVERIFY2(stated_range.hasMatch() == (f.kind == core::FieldKind::integer), qPrintable(name));
            if (stated_range.hasMatch()) {
                QCOMPARE(stated_range.captured(1).toInt(), f.min);
                QCOMPARE(stated_range.captured(2).toInt(), f.max);
            }
            const QRegularExpressionMatch stated_most = most.match(hint);
            QVERIFY2(stated_most.hasMatch() == (f.kind == core::FieldKind::text), qPrintable(name));
            if (stated_most.hasMatch()) {
                QCOMPARE(stated_most.captured(1).toInt(), f.max_bytes);
                // Only a field of ASCII characters counts them; any other counts bytes.
                QCOMPARE(stated_most.captured(2) == QLatin1String("characters"), !f.accept.empty());
            }
        }
    }
};

}  // namespace kovrel::ui::testing

QTEST_MAIN(kovrel::ui::testing::HintsTest)
#include "hints_test.moc"
