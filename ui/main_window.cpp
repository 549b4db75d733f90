#include "ui/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <initializer_list>

#include "runner/encoder_probe.h"
#include "ui/app_context.h"
#include "ui/console/console_window.h"
#include "ui/desktop_settings.h"
#include "ui/encoder_check.h"
#include "ui/file_hooks.h"
#include "ui/gadgets.h"
#include "ui/job_progress.h"
#include "ui/menus.h"
#include "ui/outcome_bar.h"
#include "ui/pages.h"
#include "ui/presets.h"
#include "ui/queue_runner.h"
#include "ui/settings_file_steps.h"
#include "ui/shown_state.h"
#include "ui/test_seams.h"
#include "ui/window_actions.h"
#include "ui/window_job.h"

namespace kovrel::ui {
namespace {

// Whether the settings differ in a field the user sees and a load of `preset` kind sets: the hidden save and load
// paths follow every save and load, and a preset leaves the job's own fields as they were.
bool settings_differ(const core::EncodeSettings& now, const core::EncodeSettings& named, bool preset) {
    return std::any_of(core::fields().begin(), core::fields().end(), [&](const core::FieldInfo& f) {
        if (f.name == "save_path" || f.name == "load_path" || (preset && kept_by_presets(f))) {
            return false;
        }
        return f.kind == core::FieldKind::text ? core::get_text(now, f) != core::get_text(named, f)
                                               : core::get_number(now, f) != core::get_number(named, f);
    });
}

bool meets_a_screen(const QRect& place) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.cbegin(), screens.cend(),
                       [&place](const QScreen* screen) { return screen->availableGeometry().intersects(place); });
}

}  // namespace

QString window_title_for(const QString& settings_name, bool changed) {
    QString title = QLatin1String(window_title);
    if (!settings_name.isEmpty()) {
        title += QStringLiteral(" — ") + settings_name;
    }
    if (changed) {
        title += QStringLiteral(" *");
    }
    return title;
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

MainWindow::MainWindow(AppContext& context, core::MessageSink& out) : out_(out), fields_(refs_) {
    refs_.context = &context;
}

MainWindow::~MainWindow() {
    // The console outlives the window.
    if (refs_.context->console != nullptr) {
        refs_.context->console->keep_beside(nullptr);
    }
}

// ---- the tree ----

void MainWindow::build_tree() {
    setWindowTitle(QLatin1String(window_title));
    for (size_t i = 0; i < core::fields().size(); ++i) {
        refs_.gadgets.at(i) = make_gadget(core::fields()[i]);
    }
    refs_.outcome_bar = new OutcomeBar;
    refs_.busy_page = scrolling(build_busy_page(refs_), "busyScrollArea", tr("the running job"));
    refs_.main_register = new QTabWidget;
    refs_.main_register->setObjectName(QStringLiteral("mainRegister"));
    refs_.main_register->addTab(scrolling(build_inout_page(refs_), "inoutScrollArea", tr("inout settings")),
                                QStringLiteral("inout"));
    refs_.main_register->addTab(
        scrolling(build_video_page(refs_), "videoScrollArea", tr("video settings"), Qt::ScrollBarAlwaysOff),
        QStringLiteral("video"));
    refs_.main_register->addTab(scrolling(build_audio_page(refs_), "audioScrollArea", tr("audio settings")),
                                QStringLiteral("audio"));
    refs_.main_register->addTab(scrolling(build_effects_page(refs_), "effectsScrollArea", tr("effects settings")),
                                QStringLiteral("effects"));
    refs_.main_register->addTab(scrolling(build_formats_page(refs_), "formatsScrollArea", tr("formats settings")),
                                QStringLiteral("formats"));

    job_ = std::make_unique<WindowJob>(*this, refs_, out_);
    queue_ = std::make_unique<QueueRunner>(*this, refs_, fields_, *job_, out_);  // the queue's page, last
    steps_ = std::make_unique<SettingsFileSteps>(refs_, fields_, *job_, out_);
    actions_ = std::make_unique<WindowActions>(*this, refs_, fields_, *job_, *queue_, *steps_);
    connect(job_.get(), &WindowJob::outcome_reported, this, &MainWindow::outcome_reported);
    connect(queue_.get(), &QueueRunner::ended, this, &MainWindow::queue_ended);

    auto* root = new QVBoxLayout(this);
    new WindowMenus(*this, *root, refs_, *actions_, *steps_, fields_);
    add_encoder_check(root);
    root->addWidget(refs_.outcome_bar);
    root->addWidget(refs_.busy_page);
    root->addWidget(refs_.main_register);
}

void MainWindow::restore_place() {
    const QByteArray place = kept_window_place();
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
    keep_window_place(saveGeometry());
    hide();
}

void MainWindow::add_encoder_check(QVBoxLayout* root) {
    auto* program = qobject_cast<StringGadget*>(refs_.gadget("mencoder_exe"));
    encoder_check_ = new EncoderCheck(program);
    root->addWidget(encoder_check_);
    // A program that runs has had its forms learned by the check, and kept: known_encoder finds them at once.
    connect(encoder_check_, &EncoderCheck::checked, this, [this, program](core::EncoderFound state) {
        std::optional<core::EncoderForms> forms;
        const std::optional<runner::EncoderInfo> known =
            state == core::EncoderFound::runs ? runner::known_encoder(program->bytes()) : std::nullopt;
        if (known && known->state == core::EncoderFound::runs) {
            forms = known->forms;
        }
        if (forms != forms_) {
            forms_ = forms;
            follow_check_marks();
        }
    });
}

// ---- set-up ----

void MainWindow::set_up() {
    install_rules();
    // A path picked that does not fit its field: every path field holds the same number of bytes.
    for (FileRequester* requester : findChildren<FileRequester*>()) {
        connect(requester, &FileRequester::too_long, this,
                [this](const QString& path) { steps_->refuse_too_long(path, {}); });
    }
    connect(encoder_check_, &EncoderCheck::too_long, this,
            [this](const QString& path) { steps_->refuse_too_long(path, {}); });
    file_hooks_ = std::make_unique<FileHooks>(*this, refs_, fields_);
    refs_.busy_page->hide();
    apply_shown_state(refs_, shown_state(fields_.current_settings(), forms_));
    track_title();
    steps_->load_default_file();
    if (ConsoleWindow* console = refs_.context->console.get()) {
        console->keep_beside([this] { return console_neighbour(); });
    }
    // Off the GUI thread: the first paint does not wait for the encoder program, nor for the kept queue.
    encoder_check_->check();
    queue_->read_kept_queue_later();
}

// ---- the title ----

void MainWindow::track_title() {
    connect(steps_.get(), &SettingsFileSteps::settings_named, this, &MainWindow::name_settings);
    for (QWidget* gadget : refs_.gadgets) {
        if (auto* choice = qobject_cast<QComboBox*>(gadget)) {
            connect(choice, &QComboBox::currentIndexChanged, this, &MainWindow::update_title);
        } else if (auto* check_mark = qobject_cast<QCheckBox*>(gadget)) {
            connect(check_mark, &QCheckBox::toggled, this, &MainWindow::update_title);
        } else if (auto* slider = qobject_cast<NumberSlider*>(gadget)) {
            connect(slider, &NumberSlider::value_changed, this, &MainWindow::update_title);
        } else if (auto* string = qobject_cast<QLineEdit*>(gadget)) {
            connect(string, &QLineEdit::textChanged, this, &MainWindow::update_title);
        }
    }
}

void MainWindow::name_settings(const QString& name, bool preset) {
    settings_name_ = name;
    preset_named_ = preset;
    named_settings_ = fields_.current_settings();
    update_title();
}

void MainWindow::update_title() {
    setWindowTitle(
        window_title_for(settings_name_, settings_differ(fields_.current_settings(), named_settings_, preset_named_)));
}

// ---- the console's place ----

std::optional<ConsoleNeighbour> MainWindow::console_neighbour() const {
    const QScreen* shown_on = screen();
    if (!isVisible() || shown_on == nullptr) {
        return std::nullopt;
    }
    const QRect frame = frameGeometry();
    const QRect inside = geometry();
    const QMargins margins(inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
                           frame.bottom() - inside.bottom());
    // The busy page shows its text, bars, figures and stop button as one block in the middle of the pages' room,
    // also before it is shown, as when the console opens with a job's first output.
    const QWidget* room = refs_.busy_page->isVisible() ? refs_.busy_page : refs_.main_register;
    const QSize text = refs_.busy_text->sizeHint();
    const QSize progress = refs_.job_progress->sizeHint();
    QRect block(QPoint(), QSize(std::max(text.width(), progress.width()), text.height() + progress.height()));
    block.moveCenter(QRect(room->mapToGlobal(QPoint(0, 0)), room->size()).center());
    if (refs_.busy_page->isVisible()) {
        block = QRect(refs_.busy_text->mapToGlobal(QPoint(0, 0)), refs_.busy_text->size())
                    .united(QRect(refs_.job_progress->mapToGlobal(QPoint(0, 0)), refs_.job_progress->size()));
    }
    // Nor what is above them: the title, the menus and the outcome bar.
    const QRect down_to_the_bars(frame.topLeft(), QPoint(frame.right(), block.bottom()));
    return ConsoleNeighbour{frame, down_to_the_bars.intersected(frame), shown_on->availableGeometry(), margins};
}

// ---- the rules ----

void MainWindow::install_rules() {
    const auto choice = [this](std::string_view name) { return qobject_cast<QComboBox*>(refs_.gadget(name)); };
    connect(choice("source_type"), &QComboBox::currentIndexChanged, this, &MainWindow::rule_source_type);
    connect(choice("video_codec"), &QComboBox::currentIndexChanged, this, &MainWindow::rule_video_codec);
    connect(choice("audio_codec"), &QComboBox::currentIndexChanged, this, &MainWindow::rule_audio_codec);
    connect(choice("mp3_type"), &QComboBox::currentIndexChanged, this, &MainWindow::rule_mp3_type);
    // The formats page's choices: the shown state of the settings as they now stand.
    for (std::string_view name : {"video_format", "h26x_rate", "audio_format"}) {
        connect(choice(name), &QComboBox::currentIndexChanged, this, &MainWindow::follow_check_marks);
    }
    const auto check_mark = [this](std::string_view name) { return qobject_cast<QCheckBox*>(refs_.gadget(name)); };
    connect(check_mark("effects_enabled"), &QCheckBox::toggled, this, &MainWindow::follow_check_marks);
    for (const core::FieldInfo& f : core::fields()) {
        if (f.lavc != core::LavcForm::none) {
            connect(check_mark(f.enabled_by), &QCheckBox::toggled, this, &MainWindow::follow_check_marks);
        }
    }
}

void MainWindow::rule_source_type(int32_t value) {
    follow_choice("source_type", value);
}

void MainWindow::rule_video_codec(int32_t value) {
    follow_choice("video_codec", value);
}

void MainWindow::rule_audio_codec(int32_t value) {
    follow_choice("audio_codec", value);
}

void MainWindow::rule_mp3_type(int32_t value) {
    follow_choice("mp3_type", value);
}

void MainWindow::follow_choice(std::string_view name, int32_t value) {
    const core::FieldInfo& choice = core::field(name);
    if (value < choice.min || value > choice.max) {
        return;
    }
    core::EncodeSettings settings = fields_.current_settings();
    core::set_number(settings, choice, value);
    apply_shown_state(refs_, shown_state(settings, forms_));
}

void MainWindow::follow_check_marks() {
    apply_shown_state(refs_, shown_state(fields_.current_settings(), forms_));
}

// ---- the parts' commands ----

void MainWindow::pass_completed(const runner::RunMessage& message) {
    job_->pass_completed(message);
}

void MainWindow::stop_job_for_exit() {
    job_->stop_job_for_exit();
}

void MainWindow::show_busy_page() {
    job_->show_busy_page();
}

void MainWindow::show_settings_pages() {
    job_->show_settings_pages();
}

void MainWindow::stop_job() {
    job_->stop_job();
}

void MainWindow::save_to(const std::string& path) {
    steps_->save_to(path);
}

void MainWindow::load_from(const std::string& path) {
    steps_->load_from(path);
}

bool MainWindow::run_file_step(const std::function<bool(core::MessageSink&)>& step, std::string_view worked_line,
                               std::string_view failed_line) {
    return steps_->run_file_step(step, worked_line, failed_line);
}

void MainWindow::add_to_queue() {
    queue_->add_to_queue();
}

void MainWindow::run_queue() {
    queue_->run_queue();
}

const JobQueue& MainWindow::queue() const {
    return queue_->queue();
}

bool MainWindow::queue_running() const {
    return queue_->queue_running();
}

// ---- closing ----

bool MainWindow::ask_to_stop_running_job() {
    if (const std::optional<CloseAnswer> answer = take_close_answer()) {
        return *answer == CloseAnswer::stop_and_quit;
    }
    QMessageBox question(QMessageBox::Question, QLatin1String(window_title),
                         tr("An encode is running. Stop it and quit?"), QMessageBox::NoButton, this);
    QPushButton* stop = question.addButton(tr("stop the encode and quit"), QMessageBox::DestructiveRole);
    QPushButton* keep = question.addButton(tr("keep encoding"), QMessageBox::RejectRole);
    question.setDefaultButton(keep);
    question.exec();
    return question.clickedButton() == stop;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The window stays open until shut-down closes it; the close button only ends the main loop.
    event->ignore();
    if (job_->running() && !ask_to_stop_running_job()) {
        return;
    }
    emit close_requested();
}

}  // namespace kovrel::ui
