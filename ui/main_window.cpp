#include "ui/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "ui/app_context.h"
#include "ui/desktop_settings.h"
#include "ui/encoder_check.h"
#include "ui/file_hooks.h"
#include "ui/gadgets.h"
#include "ui/menus.h"
#include "ui/outcome_bar.h"
#include "ui/pages.h"
#include "ui/queue_runner.h"
#include "ui/settings_file_steps.h"
#include "ui/shown_state.h"
#include "ui/test_seams.h"
#include "ui/window_actions.h"
#include "ui/window_job.h"

namespace kovrel::ui {
namespace {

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

bool meets_a_screen(const QRect& place) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.cbegin(), screens.cend(),
                       [&place](const QScreen* screen) { return screen->availableGeometry().intersects(place); });
}

}  // namespace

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

MainWindow::~MainWindow() = default;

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
    encoder_check_ = new EncoderCheck(qobject_cast<StringGadget*>(refs_.gadget("mencoder_exe")));
    root->addWidget(encoder_check_);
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
    apply_shown_state(refs_, shown_state(fields_.current_settings()));
    steps_->load_default_file();
    // Off the GUI thread: the first paint does not wait for the encoder program, nor for the kept queue.
    encoder_check_->check();
    queue_->read_kept_queue_later();
}

// ---- the rules ----

void MainWindow::install_rules() {
    const auto choice = [this](std::string_view name) { return qobject_cast<QComboBox*>(refs_.gadget(name)); };
    connect(choice("source_type"), &QComboBox::currentIndexChanged, this, &MainWindow::rule_source_type);
    connect(choice("video_codec"), &QComboBox::currentIndexChanged, this, &MainWindow::rule_video_codec);
    connect(choice("audio_codec"), &QComboBox::currentIndexChanged, this, &MainWindow::rule_audio_codec);
    connect(choice("mp3_type"), &QComboBox::currentIndexChanged, this, &MainWindow::rule_mp3_type);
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
    apply_shown_state(refs_, shown_state(settings));
}

void MainWindow::follow_check_marks() {
    apply_shown_state(refs_, shown_state(fields_.current_settings()));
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
