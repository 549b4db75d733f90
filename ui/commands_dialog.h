// "show commands": the command line of each pass of the job the window holds, exactly as "encode" would run it
// now, with the installed encoder's forms; selectable, and copied whole with "copy".
#pragma once

#include <QDialog>
#include <QString>
#include <thread>

#include "core/settings.h"
#include "runner/encoder_probe.h"

class QPlainTextEdit;
class QPushButton;

namespace kovrel::ui {

class CommandsDialog final : public QDialog {
    Q_OBJECT
  public:
    // Learns the encoder's forms off the GUI thread when they are not known yet; the text follows.
    CommandsDialog(const core::EncodeSettings& settings, QWidget* parent);
    ~CommandsDialog() override;

    // Empty until the encoder's forms are known.
    QString commands() const { return commands_; }

  private:
    void show_commands(const runner::EncoderInfo& encoder);

    core::EncodeSettings settings_;
    QString commands_;
    QPlainTextEdit* text_ = nullptr;
    QPushButton* copy_button_ = nullptr;
    std::thread learning_;  // joined before the dialog goes
};

}  // namespace kovrel::ui
