#include "ui/job_progress.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

#include "core/job_outcome.h"
#include "ui/gadgets.h"

namespace kovrel::ui {
namespace {

QProgressBar* progress_bar(const char* object_name, const QString& accessible_name) {
    auto* bar = new QProgressBar;
    bar->setObjectName(QLatin1String(object_name));
    bar->setAccessibleName(accessible_name);
    bar->setRange(0, 0);  // busy until there is something to show
    bar->setMinimumWidth(320);
    return bar;
}

// A bar at `fraction` of its steps. Assistive tools read a bar's value in steps ("570"): its description says the
// percent it shows.
void set_bar(QProgressBar* bar, double fraction) {
    bar->setRange(0, JobProgress::bar_steps);
    bar->setValue(static_cast<int>(fraction * JobProgress::bar_steps));
    bar->setAccessibleDescription(bar->text());
}

// A bar that only shows something is going on.
void set_busy(QProgressBar* bar) {
    bar->setRange(0, 0);
    bar->setAccessibleDescription(QString());
}

std::chrono::seconds whole_seconds(std::chrono::steady_clock::duration time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time);
}

}  // namespace

QString clock_text(std::chrono::seconds time) {
    return QString::fromStdString(core::clock_text(time));
}

JobProgress::JobProgress(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("jobProgress"));
    job_bar_ = progress_bar("jobBar", tr("progress of the job"));
    pass_bar_ = progress_bar("passBar", tr("progress of the pass"));
    figures_ = new QLabel;
    figures_->setObjectName(QStringLiteral("figuresText"));
    // Read by its text, which assistive tools hear change: a name of its own would hide the figures.
    figures_->setAccessibleDescription(tr("figures of the job"));
    figures_->setAlignment(Qt::AlignCenter);
    stop_button_ = new QPushButton(tr("stop"));
    stop_button_->setObjectName(QStringLiteral("stopButton"));
    stop_button_->setAccessibleName(tr("stop the job"));
    stop_button_->setToolTip(tr("Stops the encoder (Esc)"));

    auto* bars = new QGridLayout;
    auto* job_label = new QLabel(tr("job"));
    job_label->setBuddy(job_bar_);
    auto* pass_label = new QLabel(tr("pass"));
    pass_label->setBuddy(pass_bar_);
    bars->addWidget(job_label, 0, 0);
    bars->addWidget(job_bar_, 0, 1);
    bars->addWidget(pass_label, 1, 0);
    bars->addWidget(pass_bar_, 1, 1);
    bars->setColumnStretch(1, 1);
    auto* stop_row = new QHBoxLayout;
    stop_row->addStretch();
    stop_row->addWidget(stop_button_);
    stop_row->addStretch();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(bars);
    column->addWidget(figures_);
    column->addLayout(stop_row);

    connect(stop_button_, &QPushButton::clicked, this, &JobProgress::stop_requested);
    // Only while this page shows: a shortcut of a hidden widget does not fire.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &JobProgress::stop_requested);
    timer_.setInterval(refresh_interval_ms);
    connect(&timer_, &QTimer::timeout, this, &JobProgress::refresh);
}

void JobProgress::start_job() {
    job_start_ = Clock::now();
    set_busy(job_bar_);
    figures_->clear();
    timer_.start();
}

void JobProgress::start_pass(long pass, int32_t count) {
    pass_ = pass;
    count_ = count;
    seen_serial_ = 0;
    set_busy(pass_bar_);
    if (pass > 1) {
        set_bar(job_bar_, core::job_fraction(pass, count, 0));  // earlier passes are done: that much is known
    }
    stop_button_->setFocus();
    refresh();
}

void JobProgress::finish() {
    timer_.stop();
}

std::chrono::steady_clock::duration JobProgress::job_elapsed() const {
    return Clock::now() - job_start_;
}

QString JobProgress::figures_text() const {
    return figures_->text();
}

void JobProgress::refresh() {
    const runner::RunProgress progress = source_ ? source_() : runner::RunProgress{};
    if (progress.pass != pass_) {
        return;  // between two passes
    }
    const std::optional<core::EncoderStatus>& status = progress.status;
    if (status && progress.serial != seen_serial_) {
        seen_serial_ = progress.serial;
        emit percent_seen(std::clamp(status->percent, 0, 100));
    }
    QStringList figures;
    figures << tr("pass %1 of %2").arg(pass_).arg(count_);
    if (status) {
        // The encoder's percent is of what it guesses the source holds, and it can pass 100 (or start below 0):
        // a bar given a value outside its range would keep its old one.
        const int percent = std::clamp(status->percent, 0, 100);
        const double fraction = percent / 100.0;
        set_bar(pass_bar_, fraction);
        set_bar(job_bar_, core::job_fraction(pass_, count_, fraction));
        figures << tr("%1%").arg(percent);
    }
    figures << tr("elapsed %1").arg(clock_text(whole_seconds(Clock::now() - job_start_)));
    if (const std::optional<runner::RunProgress::duration> left = progress.pass_left) {
        figures << tr("%1 left in this pass").arg(clock_text(whole_seconds(*left)));
        if (pass_ < count_) {
            // The passes to come, taken to last as long as this one will.
            const auto this_pass = progress.pass_elapsed + *left;
            figures << tr("about %1 in the job").arg(clock_text(whole_seconds(*left + (count_ - pass_) * this_pass)));
        }
    } else if (!status) {
        figures << tr("waiting for the encoder");
    }
    if (status && status->fps > 0) {
        figures << tr("%1 fps").arg(status->fps, 0, 'f', 1);
    }
    if (progress.written > 0) {
        figures << tr("%1 written").arg(to_qstring(core::size_text(progress.written)));
    }
    figures_->setText(figures.join(QStringLiteral(" · ")));
}

}  // namespace kovrel::ui
