// The bar above the pages that tells how the last job ended, or what went wrong with a save or load: closable,
// never in the way of the settings.
#pragma once

#include <QFrame>
#include <QString>
#include <QStringList>
#include <QStyle>

#include "core/job_outcome.h"

class QLabel;
class QPushButton;

namespace kovrel::ui {

class OutcomeBar final : public QFrame {
    Q_OBJECT
  public:
    explicit OutcomeBar(QWidget* parent = nullptr);

    // Shows `outcome`'s line, with `details` under it: for a job that is done, its duration and the time it took;
    // for a failed pass, the encoder's last lines. The buttons that fit the outcome are shown.
    void show_outcome(const core::JobOutcome& outcome, const QStringList& details);

    // Shows how a run of the queue ended: `headline` with a line for each job that did not end done under it.
    void show_queue_end(const QString& headline, const QStringList& details, bool all_done);

    // Shows a problem of the window's own, as printed (a failed save or load, a default file that cannot be
    // read): its last line as the headline, the lines before it under it.
    void show_problem(const QString& printed);
    // Hides a problem shown, once what failed has worked; an outcome shown stays.
    void clear_problem();

    QString text() const;

  signals:
    void open_folder_requested();
    void play_requested();
    void console_requested();

  private:
    // `icon_name` says what the icon shows: "done", "failed", ...
    void show_lines(const QString& headline, const QStringList& details, QStyle::StandardPixmap icon,
                    const QString& icon_name, const QFont& details_font);

    QLabel* icon_ = nullptr;
    QLabel* headline_ = nullptr;
    QLabel* details_ = nullptr;
    QPushButton* open_folder_ = nullptr;
    QPushButton* play_ = nullptr;
    QPushButton* console_ = nullptr;
    bool problem_shown_ = false;
};

}  // namespace kovrel::ui
