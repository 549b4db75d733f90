// "show commands": the command line of each pass of the job the window holds, exactly as "encode" would run it
// now, with the installed encoder's forms; selectable, and copied whole with "copy".
#pragma once

#include <QDialog>
#include <QString>

#include "core/passes.h"
#include "core/settings.h"
#include "platform/event_flag.h"
#include "runner/encoder_probe.h"
#include "runner/job_run.h"
#include "ui/off_thread.h"

class QPlainTextEdit;
class QPushButton;

namespace kovrel::ui {

class CommandsDialog final : public QDialog {
    Q_OBJECT
  public:
    // Learns the encoder's forms off the GUI thread when they are not known yet, and with "use every core" on,
    // how the job would be split; the text follows.
    CommandsDialog(const core::EncodeSettings& settings, QWidget* parent);
    ~CommandsDialog() override;

    // Empty until the encoder's forms are known.
    QString commands() const { return commands_; }

  private:
    void show_commands(const runner::CommandsText& commands, bool split);

    core::EncodeSettings settings_;
    QString commands_;
    QPlainTextEdit* text_ = nullptr;
    QPushButton* copy_button_ = nullptr;
    platform::EventFlag closing_;  // raised as the dialog goes: a long read of the source stops
    OffThread learning_;           // declared last, so gone first: the learning has ended before the rest goes
};

}  // namespace kovrel::ui
