/*
 * Shows the dialog's fixed text at once with a placeholder for the encoder, then replaces the
 * placeholder when the program has answered. The program's run and the choice of line sit in a
 * free function that touches no widget, so it can work away from the GUI thread. Each failure
 * comes back as text too, so the label needs no separate error path.
 */
#include "ui/about_dialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QVBoxLayout>
#include <string>

#include "runner/captured_run.h"
#include "runner/encoder_probe.h"

namespace kovrel::ui {
namespace {

// The encoder's help without arguments is a few kilobytes; its first line is all that is read.
constexpr size_t kept_version_bytes = 64 * 1024;

}  // namespace

QString encoder_version_line(const QString& program) {
    if (program.isEmpty()) {
        return QObject::tr("no encoder program is set");
    }
    const runner::CapturedRun run = runner::run_captured({QFile::encodeName(program).toStdString()},
                                                         runner::probe_time_limit_ms, kept_version_bytes);
    // One past its time limit was stopped, and says what it printed before.
    if (!run.started) {
        return QObject::tr("%1 cannot be run").arg(program);
    }
    // Empty pieces go before the first is taken: "\nabc \n" splits into "", "abc " and "", and
    // yields "abc".
    QStringList lines = QString::fromLocal8Bit(QByteArray::fromStdString(run.output)).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines.isEmpty() ? QObject::tr("%1 printed nothing").arg(program) : lines.first().trimmed();
}

AboutDialog::AboutDialog(const QString& program, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(tr("About Kovrel"));
    auto* about = new QLabel(
        tr("<b>Kovrel %1</b><br>A desktop front end for the mencoder encoder.").arg(QStringLiteral(KOVREL_VERSION)));
    about->setObjectName(QStringLiteral("aboutText"));
    auto* encoder = new QLabel(tr("encoder: asking %1 ...").arg(program));
    encoder->setObjectName(QStringLiteral("encoderVersionText"));
    encoder->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    encoder->setAccessibleName(tr("the encoder's version"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    auto* layout = new QVBoxLayout(this);
    // The widgets were made without a parent; adding them to the dialog's layout makes the dialog
    // their owner.
    layout->addWidget(about);
    layout->addWidget(encoder);
    layout->addWidget(buttons);
    // Close has the reject role, so pressing it emits rejected, not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The program is captured by copy, since the constructor's reference may be gone when the work
    // runs.
    learning_.run([program] { return encoder_version_line(program); },
                  [encoder](const QString& line) { encoder->setText(QObject::tr("encoder: %1").arg(line)); });
}

}  // namespace kovrel::ui
