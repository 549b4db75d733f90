// Help's about: Kovrel's version, and the installed encoder's as it names itself, learned off the GUI thread.
#pragma once

#include <QDialog>
#include <QString>

#include "ui/off_thread.h"

namespace kovrel::ui {

// The first line the encoder program prints when run without arguments, which names its version; or a line that
// says it cannot be run. Runs the program: call it off the GUI thread.
QString encoder_version_line(const QString& program);

class AboutDialog final : public QDialog {
    Q_OBJECT
  public:
    AboutDialog(const QString& program, QWidget* parent);

  private:
    OffThread learning_;
};

}  // namespace kovrel::ui
