/*
 * Shows the latest result as an icon, a bold headline, detail lines and the buttons that suit it.
 * show_outcome, show_queue_end and show_problem each fill the bar through show_lines, then choose
 * the buttons and set problem_shown_. That flag lets clear_problem take away a problem while
 * leaving the result of a job or queue in place.
 */
#include "ui/outcome_bar.h"

#include <QAccessible>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <utility>

#include "ui/gadgets.h"

namespace kovrel::ui {
namespace {

// What the icon says, for who cannot see it.
QString icon_word(core::JobOutcome::Kind kind) {
    switch (kind) {
        case core::JobOutcome::Kind::done:
            return QObject::tr("done");
        case core::JobOutcome::Kind::failed:
            return QObject::tr("failed");
        case core::JobOutcome::Kind::refused:
            return QObject::tr("refused");
        case core::JobOutcome::Kind::stopped:
            return QObject::tr("stopped");
    }
    // The switch has no default, so a compiler that checks enum switches can point out a kind left
    // out; a value outside the enumerators gets an empty word.
    return {};
}

// The style's own icon for good or bad news, so the bar reads as one or the other at a glance in any theme.
QStyle::StandardPixmap icon_for(core::JobOutcome::Kind kind) {
    switch (kind) {
        case core::JobOutcome::Kind::done:
            return QStyle::SP_DialogApplyButton;
        case core::JobOutcome::Kind::failed:
        // Both share one icon, so only the icon's word and the headline tell them apart.
        case core::JobOutcome::Kind::refused:
            return QStyle::SP_MessageBoxCritical;
        case core::JobOutcome::Kind::stopped:
            return QStyle::SP_MessageBoxWarning;
    }
    return QStyle::SP_MessageBoxInformation;
}

}  // namespace

OutcomeBar::OutcomeBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("outcomeBar"));
    setAccessibleName(tr("job outcome"));
    setFrameShape(QFrame::StyledPanel);
    icon_ = new QLabel;
    icon_->setObjectName(QStringLiteral("outcomeIcon"));
    headline_ = new QLabel;
    headline_->setObjectName(QStringLiteral("outcomeText"));
    headline_->setWordWrap(true);
    headline_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = headline_->font();
    bold.setBold(true);
    headline_->setFont(bold);
    details_ = new QLabel;
    details_->setObjectName(QStringLiteral("outcomeDetailsText"));
    details_->setWordWrap(true);
    details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    open_folder_ = named_button(tr("open folder"), "openFolderButton", tr("open the folder of the file"));
    play_ = named_button(tr("play"), "playButton", tr("play the file"));
    console_ = named_button(tr("show console"), "showConsoleButton", tr("show the encoder's console"));
    auto* close = named_button(QStringLiteral("×"), "closeOutcomeButton", tr("close the job outcome"));
    close->setFlat(true);
    close->setToolTip(tr("close"));

    auto* texts = new QVBoxLayout;
    texts->addWidget(headline_);
    texts->addWidget(details_);
    // Made on the bar itself, the layout makes the bar the parent of the labels and buttons added
    // to it, which had none until now.
    auto* row = new QHBoxLayout(this);
    row->addWidget(icon_, 0, Qt::AlignTop);
    // The stretch of 1 gives the spare width to the texts, while the icon and buttons keep their
    // own.
    row->addLayout(texts, 1);
    row->addWidget(open_folder_);
    row->addWidget(play_);
    row->addWidget(console_);
    row->addWidget(close, 0, Qt::AlignTop);

    // The bar only passes the clicks on as signals; whoever connects to them knows the file and
    // the console.
    connect(open_folder_, &QPushButton::clicked, this, &OutcomeBar::open_folder_requested);
    connect(play_, &QPushButton::clicked, this, &OutcomeBar::play_requested);
    connect(console_, &QPushButton::clicked, this, &OutcomeBar::console_requested);
    // Closing just hides the bar: its texts stay, and text still returns the last headline.
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    // A child hidden explicitly stays hidden when its window is shown, so the bar first appears
    // with its first result.
    hide();
}

void OutcomeBar::show_outcome(const core::JobOutcome& outcome, const QStringList& details) {
    const bool failed = outcome.kind == core::JobOutcome::Kind::failed;
    show_lines(to_qstring(core::outcome_line(outcome)), details, icon_for(outcome.kind), icon_word(outcome.kind),
               failed ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : font());
    // A job that is done offers open folder and play, a failed one only the console, and a refused
    // or stopped one none of the three.
    open_folder_->setVisible(outcome.kind == core::JobOutcome::Kind::done);
    play_->setVisible(outcome.kind == core::JobOutcome::Kind::done);
    console_->setVisible(failed);
    // From here on clear_problem leaves the bar alone, so a later save that works does not hide
    // this outcome.
    problem_shown_ = false;
}

void OutcomeBar::show_queue_end(const QString& headline, const QStringList& details, bool all_done) {
    show_lines(headline, details, all_done ? QStyle::SP_DialogApplyButton : QStyle::SP_MessageBoxWarning,
               all_done ? tr("done") : tr("not all done"), font());
    open_folder_->hide();
    play_->hide();
    console_->hide();
    problem_shown_ = false;
}

void OutcomeBar::show_problem(const QString& printed) {
    // The last line that is not empty becomes the headline and those before it the details:
    // "a\nb\n" splits into "a", "b" and an empty string, giving the headline "b" over "a". Text
    // without such a line gives an empty headline, since takeLast must not be called on an empty
    // list.
    QStringList lines = printed.split(QLatin1Char('\n'));
    lines.removeAll(QString());
    const QString headline = lines.isEmpty() ? QString() : lines.takeLast();
    show_lines(headline, lines, QStyle::SP_MessageBoxCritical, tr("failed"), font());
    open_folder_->hide();
    play_->hide();
    console_->hide();
    problem_shown_ = true;
}

void OutcomeBar::clear_problem() {
    // Reads and clears the flag in one step, so a second call does nothing.
    if (std::exchange(problem_shown_, false)) {
        hide();
    }
}

void OutcomeBar::show_lines(const QString& headline, const QStringList& details, QStyle::StandardPixmap icon,
                            const QString& icon_name, const QFont& details_font) {
    headline_->setText(headline);
    details_->setText(details.join(QLatin1Char('\n')));
    // Hidden when empty, so it leaves no blank row under the headline.
    details_->setVisible(!details.isEmpty());
    // Set each time, or the fixed font of a failed job would stay for the next result.
    details_->setFont(details_font);
    const int size = style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, this);
    icon_->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(size, size));
    icon_->setAccessibleName(icon_name);
    // The bar's description is what it says, and it tells assistive tools it has news, as a message box does.
    setAccessibleDescription(headline);
    // Shown before the alert goes out, so assistive tools find a visible bar when they look.
    show();
    QAccessibleEvent news(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&news);
}

QString OutcomeBar::text() const {
    return headline_->text();
}

}  // namespace kovrel::ui
