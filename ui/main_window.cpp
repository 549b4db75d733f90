#include "ui/main_window.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <system_error>
#include <utility>
#include <variant>

#include "platform/paths.h"
#include "prefs/settings_file.h"
#include "runner/job_facts.h"
#include "runner/pass_output.h"
#include "ui/app_context.h"
#include "ui/console/console_window.h"
#include "ui/desktop_settings.h"
#include "ui/encoder_check.h"
#include "ui/file_drops.h"
#include "ui/gadgets.h"
#include "ui/job_progress.h"
#include "ui/menus.h"
#include "ui/outcome_bar.h"
#include "ui/pages.h"
#include "ui/queue_page.h"
#include "ui/source_info.h"

namespace kovrel::ui {
namespace {

constexpr const char* geometry_key = "geometry";

std::optional<CloseAnswer>& next_close_answer() {
    static std::optional<CloseAnswer> answer;
    return answer;
}

std::optional<ReplaceAnswer>& next_replace_answer() {
    static std::optional<ReplaceAnswer> answer;
    return answer;
}

std::function<void(const QUrl&)>& url_opener() {
    static std::function<void(const QUrl&)> opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return opener;
}

std::function<void(const QString&, const QString&)>& notification_taker() {
    static std::function<void(const QString&, const QString&)> taker;
    return taker;
}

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
    QStringList meaningful;
    for (auto line = lines.crbegin(); line != lines.crend() && meaningful.size() < count; ++line) {
        if (line->contains(QChar(0x2500))) {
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
    const int32_t count = core::pass_count(settings.autopass);
    const QString passes = count == 1 ? QObject::tr("1 pass") : QObject::tr("%1 passes").arg(count);
    return QObject::tr("job: %1 -> %2").arg(passes, to_qstring(settings.destfile));
}

// The video page's thirty rows are taller than a small screen: there the page scrolls rather than the window
// growing past the screen. The area asks for the page's whole size, so the window opens with the page whole
// wherever the screen has room for it.
class PageScrollArea final : public QScrollArea {
  public:
    QSize sizeHint() const override { return widget() != nullptr ? widget()->sizeHint() : QScrollArea::sizeHint(); }
};

QScrollArea* scrolling(QWidget* page) {
    auto* area = new PageScrollArea;
    area->setObjectName(QStringLiteral("videoScrollArea"));
    area->setAccessibleName(QObject::tr("video settings"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(page);
    return area;
}

// Passes messages on to the window's sink and keeps them, so that a failure can be told in the bar as printed.
class KeptMessages final : public core::MessageSink {
  public:
    explicit KeptMessages(core::MessageSink& out) : out_(out) {}
    void write(std::string_view text) override {
        out_.write(text);
        text_.append(text);
    }
    QString text() const { return to_qstring(text_); }

  private:
    core::MessageSink& out_;
    std::string text_;
};

bool meets_a_screen(const QRect& place) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.cbegin(), screens.cend(),
                       [&place](const QScreen* screen) { return screen->availableGeometry().intersects(place); });
}

}  // namespace

void disable_unchecked_options(const WindowRefs& refs) {
    for (const core::FieldInfo& f : core::fields()) {
        if (f.lavc == core::LavcForm::none) {
            continue;
        }
        const auto* check = qobject_cast<const QCheckBox*>(refs.gadget(f.enabled_by));
        if (!check->isChecked()) {
            refs.gadget(f)->setEnabled(false);
        }
    }
}

std::unique_ptr<MainWindow> MainWindow::create(AppContext* context, core::MessageSink& out) {
    if (context == nullptr) {
        out.write("learn mui!\n");
        return nullptr;
    }
    std::unique_ptr<MainWindow> window(new MainWindow(*context, out));
    window->build_tree();
    window->restore_place();
    window->winId();
    if (window->windowHandle() == nullptr || window->windowHandle()->handle() == nullptr) {
        out.write("mainwinobj not ok\n");
        return nullptr;
    }
    window->set_up();
    return window;
}

MainWindow::MainWindow(AppContext& context, core::MessageSink& out)
    : out_(out),
      busy_text_(refs_),
      run_(*context.encoder, context.console_handle, out, busy_text_),
      closing_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      queue_(queue_folder()) {
    refs_.context = &context;
}

MainWindow::~MainWindow() {
    if (learning_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(closing_fd_, &one, sizeof one);
        learning_.join();
    }
    if (closing_fd_ >= 0) {
        ::close(closing_fd_);
    }
    if (queue_reading_.joinable()) {
        queue_reading_.join();
    }
}

// ---- the tree ----

void MainWindow::build_tree() {
    setWindowTitle(QLatin1String(window_title));
    for (size_t i = 0; i < core::fields().size(); ++i) {
        refs_.gadgets.at(i) = make_gadget(core::fields()[i]);
    }
    refs_.outcome_bar = new OutcomeBar;
    refs_.busy_page = build_busy_page(refs_);
    refs_.main_register = new QTabWidget;
    refs_.main_register->setObjectName(QStringLiteral("mainRegister"));
    refs_.main_register->addTab(build_inout_page(refs_), QStringLiteral("inout"));
    refs_.main_register->addTab(scrolling(build_video_page(refs_)), QStringLiteral("video"));
    refs_.main_register->addTab(build_audio_page(refs_), QStringLiteral("audio"));
    refs_.main_register->addTab(build_effects_page(refs_), QStringLiteral("effects"));
    add_queue_page();

    auto* root = new QVBoxLayout(this);
    new WindowMenus(*this, *root);
    add_encoder_check(root);
    root->addWidget(refs_.outcome_bar);
    root->addWidget(refs_.busy_page);
    root->addWidget(refs_.main_register);

    connect(refs_.job_progress, &JobProgress::stop_requested, this, &MainWindow::stop_job);
    // The encoder's last words may reach the console after its end has: a failed job's lines follow them.
    connect(refs_.context->console.get(), &ConsoleWindow::output_arrived, this, [this] {
        if (shown_failure_ && !refs_.outcome_bar->isHidden()) {
            refs_.outcome_bar->show_outcome(*shown_failure_,
                                            last_meaningful_lines(*refs_.context->console, failed_lines_shown));
        }
    });
    connect(refs_.outcome_bar, &OutcomeBar::open_folder_requested, this,
            [this] { url_opener()(QUrl::fromLocalFile(QFileInfo(to_qstring(last_file_)).absolutePath())); });
    connect(refs_.outcome_bar, &OutcomeBar::play_requested, this,
            [this] { url_opener()(QUrl::fromLocalFile(QFileInfo(to_qstring(last_file_)).absoluteFilePath())); });
    connect(refs_.outcome_bar, &OutcomeBar::console_requested, this, [this] {
        ConsoleWindow& console = *refs_.context->console;
        console.show();
        console.raise();
        console.activateWindow();
    });
}

void MainWindow::restore_place() {
    QSettings places = desktop_settings();
    places.beginGroup(QLatin1String(window_id));
    const QByteArray place = places.value(QLatin1String(geometry_key)).toByteArray();
    // Qt pulls a place beside the screen back onto it, but a hand-written or damaged one can stay off every
    // screen: that one is not taken, and the window opens where Qt puts it.
    QWidget probe;
    if (probe.restoreGeometry(place) && meets_a_screen(probe.frameGeometry())) {
        restoreGeometry(place);
        return;
    }
    // Qt would open a window with room to grow at two thirds of the screen: this one opens at its own size, as
    // much of it as the screen holds beside the window manager's frame.
    constexpr QSize frame_allowance(16, 48);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        resize(sizeHint().boundedTo(screen->availableSize() - frame_allowance));
    }
}

void MainWindow::close_window() {
    QSettings places = desktop_settings();
    places.beginGroup(QLatin1String(window_id));
    places.setValue(QLatin1String(geometry_key), saveGeometry());
    hide();
}

void MainWindow::add_encoder_check(QVBoxLayout* root) {
    encoder_check_ = new EncoderCheck(qobject_cast<StringGadget*>(refs_.gadget("mencoder_exe")));
    root->addWidget(encoder_check_);
}

// ---- set-up and notifications ----

void MainWindow::set_up() {
    install_notifications();
    install_file_hooks();
    // The run reads the encoder's progress from what the console shows, as the console shows it.
    refs_.context->console->set_feed_hook([this](std::string_view piece) { run_.feed_output(piece); });
    refs_.job_progress->set_source([this] { return run_.progress(); });
    refs_.busy_page->hide();
    refs_.lavc_group->setEnabled(false);
    refs_.mp3_group->setEnabled(false);
    refs_.effects_register->setEnabled(false);
    KeptMessages messages(out_);
    if (prefs::load_settings_file(*this, prefs::default_settings_path, messages)) {
        messages.write("loaded ok\n");
    } else {
        core::apply_fallback(*this);
        messages.write("load def file failed\n");
        // On a first start there is no file yet, and nothing wrong.
        std::error_code error;
        if (std::filesystem::exists(platform::resolve_path(prefs::default_settings_path), error)) {
            tell_problem(messages.text());
        }
    }
    // Off the GUI thread: the first paint does not wait for the encoder program, nor for the kept queue.
    encoder_check_->check();
    read_kept_queue_later();
}

void MainWindow::install_notifications() {
    const auto choice = [this](std::string_view name) { return qobject_cast<QComboBox*>(refs_.gadget(name)); };
    connect(choice("source_type"), &QComboBox::currentIndexChanged, this, &MainWindow::rule_source_type);
    connect(choice("video_codec"), &QComboBox::currentIndexChanged, this, &MainWindow::rule_video_codec);
    connect(choice("audio_codec"), &QComboBox::currentIndexChanged, this, &MainWindow::rule_audio_codec);
    connect(choice("mp3_type"), &QComboBox::currentIndexChanged, this, &MainWindow::rule_mp3_type);
    QWidget* effects = refs_.effects_register;
    connect(qobject_cast<QCheckBox*>(refs_.gadget("effects_enabled")), &QCheckBox::toggled, effects,
            [effects](bool on) { effects->setEnabled(on); });
    // MUIM_Mainwin_Command's four commands.
    connect(refs_.encode_button, &QPushButton::clicked, this, &MainWindow::start_encode);
    connect(refs_.add_to_queue_button, &QPushButton::clicked, this, &MainWindow::add_to_queue);
    connect(refs_.saveasdef_button, &QPushButton::clicked, this, [this] { save_to(prefs::default_settings_path); });
    connect(refs_.save_requester, &HiddenPathRequester::acknowledged, this,
            [this] { save_to(text(core::field("save_path"))); });
    connect(refs_.load_requester, &HiddenPathRequester::acknowledged, this,
            [this] { load_from(text(core::field("load_path"))); });
    // A path that does not fit its field is refused, rather than cut to name another file; every path field
    // holds the same number of bytes.
    const auto refuse = [this](std::string_view failure_line) {
        return [this, failure_line](const QString& path) {
            KeptMessages messages(out_);
            messages.write("the path is too long (" + std::to_string(QFile::encodeName(path).size()) +
                           " bytes, at most " + std::to_string(core::field("srcfile").max_bytes) + ")\n");
            messages.write(failure_line);
            tell_problem(messages.text());
        };
    };
    connect(refs_.save_requester, &HiddenPathRequester::too_long, this, refuse("save went wrong\n"));
    connect(refs_.load_requester, &HiddenPathRequester::too_long, this, refuse("load went wrong\n"));
    for (FileRequester* requester : findChildren<FileRequester*>()) {
        connect(requester, &FileRequester::too_long, this, refuse(""));
    }
    connect(encoder_check_, &EncoderCheck::too_long, this, refuse(""));
    for (const core::FieldInfo& f : core::fields()) {
        if (f.lavc != core::LavcForm::none) {
            QWidget* option = refs_.gadget(f);
            connect(qobject_cast<QCheckBox*>(refs_.gadget(f.enabled_by)), &QCheckBox::toggled, option,
                    [option](bool on) { option->setEnabled(on); });
        }
    }
}

// ---- files ----

void MainWindow::install_file_hooks() {
    // A drop changes the settings: not while a job has them, nor while an encode is on its way.
    auto* drops =
        new FileDrops(this, [this] { return !refs_.main_register->isHidden() && refs_.main_register->isEnabled(); });
    connect(drops, &FileDrops::dropped, this, &MainWindow::file_dropped);
    connect(refs_.srcfile_requester, &FileRequester::picked, this, &MainWindow::source_picked);
    source_info_ = new SourceInfo(this);
    QLabel* info = refs_.source_info_text;
    connect(source_info_, &SourceInfo::described, info, [info](const QString& line) {
        info->setText(line);
        info->show();
    });
    // What the line says is of the file picked: a source set in any other way has none.
    connect(qobject_cast<QLineEdit*>(refs_.gadget("srcfile")), &QLineEdit::textChanged, this, [this, info] {
        source_info_->forget();
        info->hide();
        info->clear();
    });
    // A destination typed or loaded is the user's own: once the field holds anything else, or a settings file has
    // been loaded (which may name the same file), the suggestion is gone.
    connect(qobject_cast<QLineEdit*>(refs_.gadget("destfile")), &QLineEdit::textChanged, this, [this] {
        if (text(core::field("destfile")) != suggested_destfile_) {
            suggested_destfile_.clear();
        }
    });
    connect(refs_.load_requester, &HiddenPathRequester::acknowledged, this, [this] { suggested_destfile_.clear(); });
}

void MainWindow::source_picked(const QString& path) {
    const core::FieldInfo& destfile = core::field("destfile");
    const std::string destination = text(destfile);
    const bool suggestion_wanted = destination.empty() || destination == destfile.text_default ||
                                   (!suggested_destfile_.empty() && destination == suggested_destfile_);
    const std::string suggestion = suggested_destination(QFile::encodeName(path).toStdString());
    // A suggestion too long for its field would be cut to name another file.
    if (suggestion_wanted && suggestion.size() <= static_cast<size_t>(destfile.max_bytes)) {
        suggested_destfile_ = suggestion;
        set_text(destfile, suggestion);
    }
    source_info_->describe(path);
}

void MainWindow::file_dropped(const QString& path, FileKind kind) {
    if (kind == FileKind::settings) {
        refs_.load_requester->take(path);
        return;
    }
    if (refs_.srcfile_requester->take(path)) {
        set_number(core::field("source_type"), core::source::video_file);
        refs_.main_register->setCurrentIndex(0);  // the inout page: the source, and the destination it suggests
    }
}

// ---- the class's methods ----

void MainWindow::rule_source_type(int32_t value) {
    const std::array<QWidget*, 4> rows{refs_.srcfile_group, refs_.dvd_group, refs_.vcd_group, refs_.sequence_group};
    if (value < 0 || value >= static_cast<int32_t>(rows.size())) {
        return;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        rows.at(i)->setVisible(static_cast<int32_t>(i) == value);
    }
}

void MainWindow::rule_video_codec(int32_t value) {
    if (value == core::codec::frameno) {
        refs_.lavc_group->setEnabled(false);
    } else if (value == core::codec::mpeg4 || value == core::codec::msmpeg4) {
        refs_.lavc_group->setEnabled(true);
        disable_unchecked_options(refs_);
    }
}

void MainWindow::rule_audio_codec(int32_t value) {
    if (value == core::audio::copy || value == core::audio::pcm) {
        refs_.mp3_group->setEnabled(false);
    } else if (value == core::audio::mp3lame) {
        refs_.mp3_group->setEnabled(true);
        rule_mp3_type(number(core::field("mp3_type")));
    }
}

void MainWindow::rule_mp3_type(int32_t value) {
    if (value < core::mp3::cbr || value > core::mp3::vbr) {
        return;
    }
    for (const core::FieldInfo& f : core::fields()) {
        if (f.mp3_modes != 0) {
            refs_.gadget(f)->setEnabled(core::used_by_mp3_mode(f, value));
        }
    }
}

void MainWindow::start_encode() {
    start_job(current_settings(), {});
}

void MainWindow::start_job(const core::EncodeSettings& settings, const std::vector<std::string>& other_sources) {
    if (learning_.joinable() || run_.running()) {
        return;  // a job is already on its way
    }
    // The encoder program's start-up takes a tenth of a second or more, and reading a source to split it longer: the
    // window keeps answering meanwhile, and its settings stay as they are until the job has them.
    refs_.main_register->setEnabled(false);
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    const runner::SplitRequest split{use_every_core(), std::nullopt};
    learning_ = std::thread([this, settings, split, other_sources] {
        runner::JobInputs inputs = runner::learn_job(settings, std::nullopt, split, closing_fd_, other_sources);
        QMetaObject::invokeMethod(
            this,
            [this, settings, inputs = std::move(inputs)] {
                learning_.join();
                QGuiApplication::restoreOverrideCursor();
                refs_.main_register->setEnabled(true);
                encode_with(settings, inputs);
            },
            Qt::QueuedConnection);
    });
}

void MainWindow::encode_with(const core::EncodeSettings& settings, const runner::JobInputs& inputs) {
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
            queued_job_ended(kept);
        }
        return;
    }
    refs_.outcome_bar->hide();
    shown_failure_.reset();
    refs_.context->console->begin_job(job_description(settings));
    refs_.job_progress->start_job();
    show_run_event(run_.begin());
}

void MainWindow::show_run_event(const runner::RunEvent& event) {
    if (event.kind == runner::RunEvent::Kind::pass_started) {
        show_busy_page();
        refs_.job_progress->start_pass(event.pass, event.count);
        if (queued_job_) {
            queue_.reach_pass(*queued_job_, event.pass, event.count);
            queue_page_->refresh();
        }
    } else if (event.kind == runner::RunEvent::Kind::ended) {
        show_settings_pages();
        job_ended(event.outcome);
    }
}

void MainWindow::stop_job() {
    if (!run_.running() || run_.stopping()) {
        return;
    }
    queue_stopped_ = queue_running();
    run_.stop();  // its completion comes back as usual
}

void MainWindow::save_to(const std::string& path) {
    if (run_file_step(
            [this, &path](core::MessageSink& messages) { return prefs::save_settings_file(*this, path, messages); },
            "saved ok\n", "save went wrong\n")) {
        emit settings_file_used(to_qstring(path));
    }
}

void MainWindow::load_from(const std::string& path) {
    if (run_file_step(
            [this, &path](core::MessageSink& messages) { return prefs::load_settings_file(*this, path, messages); },
            "load ok\n", "load went wrong\n")) {
        emit settings_file_used(to_qstring(path));
    }
}

bool MainWindow::run_file_step(const std::function<bool(core::MessageSink&)>& step, std::string_view worked_line,
                               std::string_view failed_line) {
    KeptMessages messages(out_);
    if (step(messages)) {
        messages.write(worked_line);
        refs_.outcome_bar->clear_problem();
        return true;
    }
    messages.write(failed_line);
    tell_problem(messages.text());
    return false;
}

void MainWindow::tell_problem(const QString& printed) {
    shown_failure_.reset();  // the failed job's late lines must not take the bar back
    refs_.outcome_bar->show_problem(printed);
}

// ---- the job ----

void MainWindow::pass_completed(const runner::RunMessage& message) {
    show_run_event(run_.complete(message));
}

void MainWindow::stop_job_for_exit() {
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

core::EncodeSettings MainWindow::current_settings() const {
    core::EncodeSettings settings;
    core::SettingsAccess access(settings);
    core::copy_fields(*this, access);
    return settings;
}

void BusyTextSink::write(std::string_view text) {
    refs_.busy_text->setText(to_qstring(text));
}

void MainWindow::show_busy_page() {
    // The pages go first: with both shown for a moment the window would grow by the busy page and keep that size.
    refs_.main_register->hide();
    refs_.busy_page->show();
}

void MainWindow::show_settings_pages() {
    refs_.busy_page->hide();
    refs_.main_register->show();
}

void MainWindow::job_ended(const core::JobOutcome& outcome) {
    const std::string line = core::outcome_line(outcome);
    out_.write(line + "\n");
    refs_.job_progress->finish();
    if (queue_running()) {
        // The queue tells of its jobs once, at its end.
        emit outcome_reported(to_qstring(line));
        queued_job_ended(outcome);
        return;
    }
    QStringList details;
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
    if (!isActiveWindow()) {
        notify(notification_summary(outcome.kind), to_qstring(line));
    }
    emit outcome_reported(to_qstring(line));
}

// ---- the queue ----

void MainWindow::add_queue_page() {
    queue_page_ = new QueuePage(queue_);
    queue_page_->setObjectName(QStringLiteral("queuePage"));
    refs_.main_register->addTab(queue_page_, QStringLiteral("queue"));
    connect(queue_page_, &QueuePage::run_requested, this, &MainWindow::run_queue);
    connect(refs_.job_progress, &JobProgress::percent_seen, this, [this](int percent) {
        if (queued_job_) {
            queue_.reach_percent(*queued_job_, percent);
            queue_page_->refresh();
        }
    });
}

void MainWindow::read_kept_queue_later() {
    queue_reading_ = std::thread([this, folder = queue_.folder()] {
        kept_queue_ = read_kept_queue(folder);
        QMetaObject::invokeMethod(this, &MainWindow::take_kept_queue, Qt::QueuedConnection);
    });
}

void MainWindow::take_kept_queue() {
    if (std::exchange(kept_queue_taken_, true)) {
        return;
    }
    queue_reading_.join();
    queue_.take_kept(std::move(kept_queue_));
    queue_page_->refresh();
}

void MainWindow::add_to_queue() {
    take_kept_queue();
    if (queue_running()) {
        return;  // the pages hold a queued job's settings, not the user's
    }
    if (!queue_.add(current_settings())) {
        tell_problem(tr("the job could not be kept in %1\n").arg(to_qstring(queue_folder())));
    }
    queue_page_->refresh();
}

void MainWindow::run_queue() {
    take_kept_queue();
    if (queue_running() || run_.running() || learning_.joinable() || !queue_.any_waiting()) {
        return;
    }
    queue_stopped_ = false;
    queue_.drop_ended();
    refs_.outcome_bar->hide();
    shown_failure_.reset();
    run_next_queued();
}

void MainWindow::run_next_queued() {
    const std::optional<size_t> next = queue_stopped_ ? std::nullopt : queue_.next_waiting();
    if (!next) {
        end_queue();
        return;
    }
    queued_job_ = next;
    queue_.start(*next);
    queue_page_->refresh();
    // The job's own settings go straight to the run: the pages keep the user's. The destination must not be the
    // source of another job of the queue.
    std::vector<std::string> other_sources;
    for (size_t i = 0; i < queue_.jobs().size(); ++i) {
        if (i != *next && queue_.jobs()[i].state == QueuedJob::State::waiting) {
            other_sources.push_back(queue_.jobs()[i].settings.srcfile);
        }
    }
    start_job(queue_.jobs().at(*next).settings, other_sources);
}

void MainWindow::queued_job_ended(const core::JobOutcome& outcome) {
    if (exiting_) {
        // Quitting is no verdict on the job: the next start finds it waiting.
        queue_.put_back(*std::exchange(queued_job_, std::nullopt));
        return;
    }
    queue_.end(*queued_job_, outcome);
    queue_page_->refresh();
    // After the run has finished with this job's end.
    QMetaObject::invokeMethod(this, &MainWindow::run_next_queued, Qt::QueuedConnection);
}

void MainWindow::end_queue() {
    queued_job_.reset();
    int done = 0;
    int failed = 0;
    int stopped = 0;
    QStringList details;
    for (const QueuedJob& job : queue_.jobs()) {
        if (job.state == QueuedJob::State::done) {
            ++done;
        } else if (job.state == QueuedJob::State::failed || job.state == QueuedJob::State::stopped) {
            ++(job.state == QueuedJob::State::failed ? failed : stopped);
            details << to_qstring(job_title(job.settings) + ": " + state_text(job));
        }
    }
    QString line = tr("queue ended: %1 done, %2 failed").arg(done).arg(failed);
    if (stopped > 0) {
        line += tr(", %1 stopped").arg(stopped);
    }
    if (queue_.any_waiting()) {
        line += tr(", %1 waiting")
                    .arg(std::count_if(queue_.jobs().cbegin(), queue_.jobs().cend(),
                                       [](const QueuedJob& job) { return job.state == QueuedJob::State::waiting; }));
    }
    out_.write(line.toStdString() + "\n");
    refs_.outcome_bar->show_queue_end(line, details, failed == 0 && stopped == 0);
    refs_.main_register->setCurrentWidget(queue_page_);
    if (!isActiveWindow()) {
        notify(tr("Kovrel: queue ended"), line);
    }
    emit queue_ended(line);
}

// ---- the gadgets as FieldAccess ----

std::string MainWindow::text(const core::FieldInfo& f) const {
    const auto* string = qobject_cast<const StringGadget*>(refs_.gadget(f));
    return string != nullptr ? string->bytes() : std::string();
}

int32_t MainWindow::number(const core::FieldInfo& f) const {
    QWidget* gadget = refs_.gadget(f);
    switch (f.kind) {
        case core::FieldKind::choice:
            return qobject_cast<const QComboBox*>(gadget)->currentIndex();
        case core::FieldKind::integer:
            return qobject_cast<const NumberSlider*>(gadget)->value();
        case core::FieldKind::flag:
            return qobject_cast<const QCheckBox*>(gadget)->isChecked() ? 1 : 0;
        case core::FieldKind::text:
            break;
    }
    return 0;
}

void MainWindow::set_text(const core::FieldInfo& f, std::string_view text) {
    if (auto* string = qobject_cast<StringGadget*>(refs_.gadget(f)); string != nullptr) {
        string->set_bytes(core::limit_text(f, text));
    }
}

void MainWindow::set_number(const core::FieldInfo& f, int32_t value) {
    QWidget* gadget = refs_.gadget(f);
    const int32_t limited = core::limit_number(f, value);
    switch (f.kind) {
        case core::FieldKind::choice:
            qobject_cast<QComboBox*>(gadget)->setCurrentIndex(limited);
            break;
        case core::FieldKind::integer:
            qobject_cast<NumberSlider*>(gadget)->set_value(limited);
            break;
        case core::FieldKind::flag:
            qobject_cast<QCheckBox*>(gadget)->setChecked(limited != 0);
            break;
        case core::FieldKind::text:
            break;
    }
}

// ---- closing ----

void MainWindow::set_next_close_answer(std::optional<CloseAnswer> answer) {
    next_close_answer() = answer;
}

void MainWindow::set_next_replace_answer(std::optional<ReplaceAnswer> answer) {
    next_replace_answer() = answer;
}

void MainWindow::set_url_opener(std::function<void(const QUrl&)> opener) {
    url_opener() = std::move(opener);
}

void MainWindow::set_notification_taker(std::function<void(const QString&, const QString&)> taker) {
    notification_taker() = std::move(taker);
}

void MainWindow::notify(const QString& summary, const QString& body) const {
    if (const auto& taker = notification_taker()) {
        taker(summary, body);
        return;
    }
    notifier_.notify(summary, body);
}

ReplaceAnswer MainWindow::ask_to_replace(const std::string& destination) {
    if (std::optional<ReplaceAnswer>& seam = next_replace_answer(); seam.has_value()) {
        const ReplaceAnswer answer = *seam;
        seam.reset();
        return answer;
    }
    QMessageBox question(QMessageBox::Question, QLatin1String(window_title),
                         tr("%1 already exists. Replace it?").arg(to_qstring(destination)),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setDefaultButton(QMessageBox::No);
    return question.exec() == QMessageBox::Yes ? ReplaceAnswer::replace : ReplaceAnswer::keep;
}

CloseAnswer MainWindow::ask_about_running_job() {
    if (std::optional<CloseAnswer>& seam = next_close_answer(); seam.has_value()) {
        const CloseAnswer answer = *seam;
        seam.reset();
        return answer;
    }
    QMessageBox question(QMessageBox::Question, QLatin1String(window_title),
                         tr("An encode is running. Stop it and quit?"), QMessageBox::NoButton, this);
    QPushButton* stop = question.addButton(tr("stop the encode and quit"), QMessageBox::DestructiveRole);
    QPushButton* keep = question.addButton(tr("keep encoding"), QMessageBox::RejectRole);
    question.setDefaultButton(keep);
    question.exec();
    return question.clickedButton() == stop ? CloseAnswer::stop_and_quit : CloseAnswer::keep_encoding;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The window stays open until shut-down closes it; the close button only ends the main loop.
    event->ignore();
    if (run_.running() && ask_about_running_job() == CloseAnswer::keep_encoding) {
        return;
    }
    emit close_requested();
}

}  // namespace kovrel::ui
