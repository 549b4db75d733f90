// The bar that tells, from the start, that the encoder program cannot be found or run, and what to do about it.
// The program is looked for and asked off the GUI thread whenever the encoder setting changes; the bar goes once
// the setting names a program that runs.
#pragma once

#include <QFrame>
#include <QString>
#include <string>

#include "runner/encoder_probe.h"
#include "ui/off_thread.h"

class QLabel;

namespace kovrel::ui {

class StringGadget;

class EncoderCheck final : public QFrame {
    Q_OBJECT
  public:
    // Watches `program`, the encoder setting's string; nothing is checked before check() is first called.
    explicit EncoderCheck(StringGadget* program, QWidget* parent = nullptr);

    // Checks the program the setting names now (after the check under way, when there is one).
    void check();

    QString text() const;

  signals:
    // A check has ended; the bar shows or hides by what it found.
    void checked(core::EncoderFound state);
    // The program picked with the bar's button is more bytes long than the setting holds, and was not taken.
    void too_long(const QString& path);

  private:
    void start(const std::string& program);
    void finish(const std::string& program, core::EncoderFound state);
    void pick_program();

    StringGadget* program_ = nullptr;
    QLabel* text_ = nullptr;
    OffThread checking_;
    bool watching_ = false;  // check() has been called: changes of the setting are checked
    bool again_ = false;     // the setting changed while a check was under way
};

}  // namespace kovrel::ui
