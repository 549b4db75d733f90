#include "ui/commands_dialog.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>
#include <utility>

#include "core/command_line.h"
#include "core/formats_job.h"
#include "core/job_checks.h"
#include "core/passes.h"
#include "runner/job_facts.h"
#include "runner/job_run.h"
#include "ui/desktop_settings.h"
#include "ui/gadgets.h"

namespace kovrel::ui {

CommandsDialog::CommandsDialog(const core::EncodeSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings), text_(new QPlainTextEdit), copy_button_(new QPushButton(tr("copy"))) {
    setObjectName(QStringLiteral("commandsDialog"));
    setWindowTitle(tr("Kovrel: commands"));
    auto* intro = new QLabel(tr("The encoder runs these commands, one a pass:"));
    text_->setObjectName(QStringLiteral("commandsText"));
    text_->setAccessibleName(tr("commands"));
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_->setPlainText(tr("asking the encoder which forms it takes ..."));
    intro->setBuddy(text_);
    copy_button_->setObjectName(QStringLiteral("copyButton"));
    copy_button_->setAccessibleName(tr("copy the commands"));
    copy_button_->setEnabled(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->addButton(copy_button_, QDialogButtonBox::ActionRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(text_, 1);
    layout->addWidget(buttons);
    resize(720, 240);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(copy_button_, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(commands_); });

    // As "encode" learns them: an empty program name runs nothing, and a known program is answered at once.
    const std::string& program = settings_.mencoder_exe;
    const std::optional<runner::EncoderInfo> known = runner::encoder_info_at_once(program);
    // A range, deinterlacing or subtitles have their lines from what ffprobe reads of the source: a range's
    // source is read through.
    const bool reads_source = core::takes_picture_pipe(settings_) || !settings_.subtitle_file.empty();
    if (known && !split_jobs() && !reads_source) {
        show_commands(runner::commands_text(settings_, *known, {}), false);
        return;
    }
    if (split_jobs() || reads_source) {
        text_->setPlainText(split_jobs() ? tr("reading the source to split it across the cores ...")
                                         : tr("reading the source ..."));
    }
    // A job split across the cores is cut as "encode" would cut it: from the source, read through.
    learning_.run(
        [settings = settings_, known, split = split_jobs(), cancel = closing_.fd()] {
            const runner::EncoderInfo encoder = known ? *known : runner::learn_encoder(settings.mencoder_exe);
            const core::JobSplit cut = runner::learn_split(settings, encoder.forms, {split, std::nullopt}, cancel);
            return std::make_pair(runner::commands_text(settings, encoder, cut), cut.cut.has_value());
        },
        [this](const std::pair<runner::CommandsText, bool>& learned) { show_commands(learned.first, learned.second); });
}

CommandsDialog::~CommandsDialog() {
    closing_.raise();  // a long read of the source ends at once
}

void CommandsDialog::show_commands(const runner::CommandsText& commands, bool split) {
    // The split commands are shown in full, however long; a whole job's lines wrap.
    text_->setLineWrapMode(split ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    commands_ = to_qstring(commands.kind == runner::CommandsText::Kind::lines ? commands.lines : commands.failure);
    text_->setPlainText(commands_);
    copy_button_->setEnabled(true);
}

}  // namespace kovrel::ui
