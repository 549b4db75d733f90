#include "ui/window_job.h"

#include <poll.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabWidget>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/formats_job.h"
#include "runner/job_facts.h"
#include "ui/app_context.h"
#include "ui/console/console_window.h"
#include "ui/desktop_settings.h"
#include "ui/gadgets.h"
#include "ui/job_progress.h"
#include "ui/outcome_bar.h"
#include "ui/window_refs.h"

namespace kovrel::ui {
namespace {

QString notification_summary(core::JobOutcome::Kind kind) {
    switch (kind) {
        case core::JobOutcome::Kind::done:
            return QObject::tr("Kovrel: job done");
        case core::JobOutcome::Kind::failed:
            return QObject::tr("Kovrel: job failed");
        case core::JobOutcome::Kind::refused:
            return QObject::tr("Kovrel: job not started");
        case core::JobOutcome::Kind::stopped:
            return QObject::tr("Kovrel: job stopped");
    }
    return {};
}

// The encoder's last lines worth reading on the console, back to the line that began the job: the status lines
// and blank lines left out.
QStringList last_meaningful_lines(const ConsoleWindow& console, int count) {
    const QStringList lines = console.scrollback_text() + console.screen_text().split(QLatin1Char('\n'));
    const QString separator = to_qstring(separator_rule);
    QStringList meaningful;
    for (auto line = lines.crbegin(); line != lines.crend() && meaningful.size() < count; ++line) {
        if (line->contains(separator)) {
            break;  // the job's separator: what is above it belongs to jobs before
        }
        const QString trimmed = line->trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1String("Pos:"))) {
            meaningful.prepend(trimmed);
        }
    }
    return meaningful;
}

// What the console's separator line calls the job: "job: 2 passes -> out.avi".
QString job_description(const core::EncodeSettings& settings) {
    const int32_t count = core::job_pass_count(settings);
    const QString passes = count == 1 ? QObject::tr("1 pass") : QObject::tr("%1 passes").arg(count);
    return QObject::tr("job: %1 -> %2").arg(passes, to_qstring(settings.destfile));
}

// A field and the check mark that switches it, when it has one.
void add_field(std::vector<std::string_view>& fields, const core::FieldInfo& f) {
    for (const std::string_view name : {f.name, f.enabled_by}) {
        if (!name.empty() && std::find(fields.begin(), fields.end(), name) == fields.end()) {
            fields.push_back(name);
        }
    }
}

}  // namespace

std::vector<std::string_view> refusal_fields(std::string_view refusal) {
    // The refusals that name a path or the encoder say which one in words of their own.
    struct Phrase {
        std::string_view words;
        bool at_start;
        std::vector<std::string_view> fields;
    };
    static const std::vector<Phrase> phrases{
        {"is the source file:", false, {"destfile", "srcfile"}},
        {"of the destination", false, {"destfile"}},
        {"the destination ", true, {"destfile"}},
        {"no destination is chosen", true, {"destfile"}},
        {"you forget to fill the output string", true, {"destfile"}},
        {"the encoder program ", true, {"mencoder_exe"}},
        {"you forget to fill mencoder exe string", true, {"mencoder_exe"}},
        {"the source file ", true, {"srcfile"}},
        {"no source file is chosen", true, {"srcfile"}},
        {"you forget to fill the input string", true, {"srcfile"}},
        {"the dvd device ", true, {"dvd_device"}},
        {"you forget to fill the dvd device string", true, {"dvd_device"}},
        {"this input is not supported", true, {"source_type"}},
    };
    for (const Phrase& phrase : phrases) {
        if (phrase.at_start ? refusal.starts_with(phrase.words)
                            : refusal.find(phrase.words) != std::string_view::npos) {
            return phrase.fields;
        }
    }
    // A lavc option's refusal starts with the option's name, and names any other option it asks for
    // ("vrc_buf_size needs vrc_maxrate ...").
    std::vector<std::string_view> words;
    size_t start = 0;
    for (size_t i = 0; i <= refusal.size(); ++i) {
        const bool word_char =
            i < refusal.size() && (std::isalnum(static_cast<unsigned char>(refusal[i])) != 0 || refusal[i] == '_');
        if (!word_char) {
            if (i > start) {
                words.push_back(refusal.substr(start, i - start));
            }
            start = i + 1;
        }
    }
    const core::FieldInfo* first = words.empty() ? nullptr : core::find_field(words.front());
    if (first == nullptr || first->lavc == core::LavcForm::none) {
        return {};
    }
    std::vector<std::string_view> fields;
    for (const std::string_view word : words) {
        if (const core::FieldInfo* f = core::find_field(word); f != nullptr && f->lavc != core::LavcForm::none) {
            add_field(fields, *f);
        }
    }
    return fields;
}

QString cannot_open_text(const QString& path) {
    return QObject::tr("cannot open %1: no program to open it was found on this desktop").arg(path);
}

void BusyTextSink::write(std::string_view text) {
    refs_.busy_text->setText(to_qstring(text));
}

WindowJob::WindowJob(QWidget& window, const WindowRefs& refs, core::MessageSink& out)
    : window_(window),
      refs_(refs),
      out_(out),
      busy_text_(refs),
      run_(*refs.context->encoder, refs.context->console_handle, out, busy_text_) {
    ConsoleWindow* console = refs_.context->console.get();
    // The run reads the encoder's progress from what the console shows, as the console shows it.
    console->set_feed_hook([this](std::string_view piece) { run_.feed_output(piece); });
    refs_.job_progress->set_source([this] { return run_.progress(); });
    // The encoder's last words may reach the console after its end has: a failed job's lines follow them.
    connect(console, &ConsoleWindow::output_arrived, this, [this] {
        if (shown_failure_ && !refs_.outcome_bar->isHidden()) {
            refs_.outcome_bar->show_outcome(*shown_failure_,
                                            last_meaningful_lines(*refs_.context->console, failed_lines_shown));
        }
    });
    connect(refs_.outcome_bar, &OutcomeBar::open_folder_requested, this,
            [this] { open_on_desktop(QFileInfo(to_qstring(last_file_)).absolutePath()); });
    connect(refs_.outcome_bar, &OutcomeBar::play_requested, this,
            [this] { open_on_desktop(QFileInfo(to_qstring(last_file_)).absoluteFilePath()); });
    connect(refs_.outcome_bar, &OutcomeBar::console_requested, this, [console] {
        console->show();
        console->raise();
        console->activateWindow();
    });
    follow_settings_for_refusal();
}

void WindowJob::follow_settings_for_refusal() {
    for (const core::FieldInfo& f : core::fields()) {
        QWidget* gadget = refs_.gadget(f);
        const std::string_view name = f.name;
        const auto changed = [this, name] { setting_changed(name); };
        switch (f.kind) {
            case core::FieldKind::choice:
                connect(qobject_cast<QComboBox*>(gadget), &QComboBox::currentIndexChanged, this, changed);
                break;
            case core::FieldKind::integer:
                connect(qobject_cast<NumberSlider*>(gadget), &NumberSlider::value_changed, this, changed);
                break;
            case core::FieldKind::text:
                connect(qobject_cast<QLineEdit*>(gadget), &QLineEdit::textChanged, this, changed);
                break;
            case core::FieldKind::flag:
                connect(qobject_cast<QCheckBox*>(gadget), &QCheckBox::toggled, this, changed);
                break;
        }
    }
}

void WindowJob::setting_changed(std::string_view field_name) {
    if (std::find(refused_fields_.begin(), refused_fields_.end(), field_name) == refused_fields_.end()) {
        return;
    }
    refused_fields_.clear();
    // Only while the bar still shows that refusal: anything shown since stays.
    if (!refs_.outcome_bar->isHidden() && refs_.outcome_bar->text() == shown_refusal_) {
        refs_.outcome_bar->hide();
    }
}

void WindowJob::open_on_desktop(const QString& path) {
    if (!open_url(QUrl::fromLocalFile(path))) {
        const QString told = cannot_open_text(path) + QLatin1Char('\n');
        out_.write(told.toStdString());
        tell_problem(told);
    }
}

WindowJob::~WindowJob() {
    if (learning_.busy()) {
        closing_.raise();
    }
    learning_.wait();
    // The console outlives the window, and may still show output at shut-down.
    refs_.context->console->set_feed_hook(nullptr);
}

void WindowJob::start_job(const core::EncodeSettings& settings, const std::vector<std::string>& other_sources) {
    if (busy()) {
        return;  // a job is already on its way
    }
    // The encoder program's start-up takes a tenth of a second or more, and reading a source to split it longer: the
    // window keeps answering meanwhile, and its settings stay as they are until the job has them.
    refs_.main_register->setEnabled(false);
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    const runner::SplitRequest split{split_jobs(), std::nullopt};
    learning_.run(
        [settings, split, other_sources, closing_fd = closing_.fd()] {
            return runner::learn_job(settings, std::nullopt, split, closing_fd, other_sources);
        },
        [this, settings](const runner::JobInputs& inputs) {
            QGuiApplication::restoreOverrideCursor();
            refs_.main_register->setEnabled(true);
            encode_with(settings, inputs);
        });
}

void WindowJob::encode_with(const core::EncodeSettings& settings, const runner::JobInputs& inputs) {
    if (const std::optional<core::JobOutcome> refusal = run_.prepare(settings, inputs)) {
        job_ended(*refusal);
        return;
    }
    // The window never writes over a file without asking; a job that would be refused is not worth the question.
    std::error_code error;
    if (std::filesystem::exists(settings.destfile, error) && ask_to_replace(settings.destfile) == ReplaceAnswer::keep) {
        run_.cancel();
        if (queue_running()) {
            core::JobOutcome kept;
            kept.kind = core::JobOutcome::Kind::stopped;
            queue_->job_ended(kept);
        }
        return;
    }
    clear_outcome();
    refs_.context->console->begin_job(job_description(settings));
    refs_.job_progress->start_job();
    show_run_event(run_.begin());
}

ReplaceAnswer WindowJob::ask_to_replace(const std::string& destination) {
    if (const std::optional<ReplaceAnswer> answer = take_replace_answer()) {
        return *answer;
    }
    QMessageBox question(QMessageBox::Question, QLatin1String(window_title),
                         tr("%1 already exists. Replace it?").arg(to_qstring(destination)),
                         QMessageBox::Yes | QMessageBox::No, &window_);
    question.setDefaultButton(QMessageBox::No);
    return question.exec() == QMessageBox::Yes ? ReplaceAnswer::replace : ReplaceAnswer::keep;
}

void WindowJob::show_run_event(const runner::RunEvent& event) {
    if (event.kind == runner::RunEvent::Kind::pass_started) {
        watch_job_watcher(true);
        show_busy_page();
        refs_.job_progress->start_pass(event.pass, event.count);
        if (queue_running()) {
            queue_->pass_started(event.pass, event.count);
        }
    } else if (event.kind == runner::RunEvent::Kind::ended) {
        watch_job_watcher(false);
        show_settings_pages();
        job_ended(event.outcome);
    }
}

void WindowJob::watch_job_watcher(bool on) {
    if (watcher_end_ == nullptr) {
        // The watcher starts with the first pass; one that could not start has no end to tell of.
        const int ended_fd = refs_.context->encoder->job_watcher().ended_fd();
        if (!on || ended_fd < 0) {
            return;
        }
        watcher_end_ = std::make_unique<QSocketNotifier>(ended_fd, QSocketNotifier::Read);
        connect(watcher_end_.get(), &QSocketNotifier::activated, this, &WindowJob::job_watcher_ended);
    }
    watcher_end_->setEnabled(on);
}

void WindowJob::job_watcher_ended() {
    // The descriptor stays readable until a new watcher takes its place: heard once.
    watcher_end_->setEnabled(false);
    if (!run_.running() || run_.stopping()) {
        return;  // already stopping: the user's stop, and its outcome, stand
    }
    stop_job(runner::watcher_ended_reason);
}

void WindowJob::stop_job(std::string why) {
    if (!run_.running() || run_.stopping()) {
        return;
    }
    if (queue_ != nullptr) {
        queue_->job_stopping();
    }
    run_.stop(std::move(why));  // its completion comes back as usual
}

void WindowJob::pass_completed(const runner::RunMessage& message) {
    show_run_event(run_.complete(message));
}

void WindowJob::stop_job_for_exit() {
    if (!run_.running()) {
        return;
    }
    AppContext& context = *refs_.context;
    exiting_ = true;
    run_.stop();
    // The RunMessage comes back once nothing of the encoder's process group runs any more.
    pollfd port{context.reply_port->fd(), POLLIN, 0};
    const runner::RunMessage* message = nullptr;
    while ((message = context.reply_port->get_msg()) == nullptr) {
        if (::poll(&port, 1, -1) < 0 && errno != EINTR) {
            return;
        }
    }
    show_run_event(run_.complete(*message));
}

void WindowJob::show_busy_page() {
    // The pages go first: with both shown for a moment the window would grow by the busy page and keep that size.
    refs_.main_register->hide();
    refs_.busy_page->show();
}

void WindowJob::show_settings_pages() {
    refs_.busy_page->hide();
    refs_.main_register->show();
}

void WindowJob::job_ended(const core::JobOutcome& outcome) {
    const std::string line = core::outcome_line(outcome);
    out_.write(line + "\n");
    refs_.job_progress->finish();
    if (queue_running()) {
        // The queue tells of its jobs once, at its end.
        emit outcome_reported(to_qstring(line));
        queue_->job_ended(outcome);
        return;
    }
    QStringList details;
    refused_fields_.clear();
    if (outcome.kind == core::JobOutcome::Kind::refused) {
        refused_fields_ = refusal_fields(outcome.reason);
        shown_refusal_ = to_qstring(line);
    }
    if (outcome.kind == core::JobOutcome::Kind::done) {
        last_file_ = outcome.file;
        const auto took = std::chrono::duration_cast<std::chrono::seconds>(refs_.job_progress->job_elapsed());
        QStringList facts;
        if (const std::optional<double> plays = runner::avi_duration_s(outcome.file)) {
            facts << tr("plays %1").arg(clock_text(std::chrono::seconds(std::lround(*plays))));
        }
        facts << tr("the job took %1").arg(clock_text(took));
        details << facts.join(QStringLiteral(" · "));
    } else if (outcome.kind == core::JobOutcome::Kind::failed) {
        details = last_meaningful_lines(*refs_.context->console, failed_lines_shown);
        shown_failure_ = outcome;
    }
    refs_.outcome_bar->show_outcome(outcome, details);
    if (!window_.isActiveWindow()) {
        notify(notification_summary(outcome.kind), to_qstring(line));
    }
    emit outcome_reported(to_qstring(line));
}

void WindowJob::tell_problem(const QString& printed) {
    refused_fields_.clear();
    shown_failure_.reset();  // the failed job's late lines must not take the bar back
    refs_.outcome_bar->show_problem(printed);
}

void WindowJob::clear_outcome() {
    refused_fields_.clear();
    refs_.outcome_bar->hide();
    shown_failure_.reset();
}

void WindowJob::notify(const QString& summary, const QString& body) const {
    if (!notification_taken(summary, body)) {
        notifier_.notify(summary, body);
    }
}

}  // namespace kovrel::ui
