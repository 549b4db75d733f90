/*
 * Finds out in the background whether the encoder program set in a gadget runs, and shows a
 * warning bar while it does not. check() starts the work, start() hands state_of() to checking_
 * with a copy of the setting, and finish() takes the answer, shows or hides the bar and emits
 * checked. One check runs at a time; a request made meanwhile only sets again_, which makes
 * finish() start over.
 */
#include "ui/encoder_check.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <optional>
#include <utility>

#include "ui/gadgets.h"

namespace kovrel::ui {
namespace {

// What is known at once, else what the program answers (which takes its start-up: only ever off the GUI thread).
core::EncoderFound state_of(const std::string& program) {
    if (const std::optional<runner::EncoderInfo> known = runner::known_encoder(program)) {
        return known->state;
    }
    return runner::learn_encoder(program).state;
}

// An empty setting is told first, whatever the state. The last text serves every state but
// cannot_run, so callers must not come here with one that runs.
QString problem_text(const QString& program, core::EncoderFound state) {
    if (program.isEmpty()) {
        return QObject::tr(
            "No encoder program is set. Install the mencoder package (sudo apt install mencoder), "
            "or pick the program.");
    }
    if (state == core::EncoderFound::cannot_run) {
        return QObject::tr(
                   "The encoder program \"%1\" is there but does not run. Install the mencoder package "
                   "(sudo apt install mencoder), or pick another program.")
            .arg(program);
    }
    return QObject::tr(
               "The encoder program \"%1\" cannot be found. Install the mencoder package "
               "(sudo apt install mencoder), or pick the program.")
        .arg(program);
}

}  // namespace

EncoderCheck::EncoderCheck(StringGadget* program, QWidget* parent)
    : QFrame(parent), program_(program), text_(new QLabel) {
    setObjectName(QStringLiteral("encoderBar"));
    setAccessibleName(tr("encoder program"));
    setFrameShape(QFrame::StyledPanel);
    auto* icon = new QLabel;
    const int size = style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size, size));
    text_->setObjectName(QStringLiteral("encoderText"));
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* pick = new QPushButton(tr("pick the program ..."));
    pick->setObjectName(QStringLiteral("pickEncoderButton"));
    pick->setAccessibleName(tr("pick the encoder program"));
    // The layout belongs to this frame, so the widgets added to it, made without a parent, become
    // the frame's children and are deleted with it.
    auto* row = new QHBoxLayout(this);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(text_, 1);
    row->addWidget(pick);
    connect(pick, &QPushButton::clicked, this, &EncoderCheck::pick_program);
    // Edits are ignored until the first check() sets watching_, so filling in the gadget before
    // that starts no program.
    connect(program_, &QLineEdit::textChanged, this, [this] {
        if (watching_) {
            check();
        }
    });
    hide();
}

void EncoderCheck::check() {
    watching_ = true;
    if (checking_.busy()) {
        // Many edits during one check cost one more: with "a" being checked while "ab" and "abc"
        // are typed, only "abc" is checked next.
        again_ = true;  // the one under way may have looked at the setting before it changed
        return;
    }
    start(program_->bytes());
}

void EncoderCheck::start(const std::string& program) {
    checking_.run([program] { return state_of(program); },
                  [this, program](core::EncoderFound state) { finish(program, state); });
}

void EncoderCheck::finish(const std::string& program, core::EncoderFound state) {
    // The flag is cleared before the new start, or every answer would start another check. The
    // outdated answer neither touches the bar nor emits checked.
    if (std::exchange(again_, false)) {
        start(program_->bytes());
        return;  // what was found is about a setting that is no longer there
    }
    if (state == core::EncoderFound::runs) {
        hide();
    } else {
        text_->setText(problem_text(QFile::decodeName(QByteArray::fromStdString(program)), state));
        show();
    }
    emit checked(state);
}

void EncoderCheck::pick_program() {
    const QString chosen = request_path(window(), tr("the encoder program"), RequesterMode::open_file,
                                        FileKind::program, program_->text());
    const QByteArray bytes = QFile::encodeName(chosen);
    // The limit counts encoded bytes, not characters: in UTF-8 an "é" takes two. A cancelled
    // requester gives an empty path, which passes both branches and leaves the setting alone.
    if (static_cast<size_t>(bytes.size()) > program_->max_bytes()) {
        emit too_long(chosen);  // cut to fit, it would name another program
    } else if (!chosen.isEmpty()) {
        program_->set_bytes(bytes.toStdString());
    }
}

QString EncoderCheck::text() const {
    return text_->text();
}

}  // namespace kovrel::ui
