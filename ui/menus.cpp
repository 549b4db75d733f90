#include "ui/menus.h"

#include <QAction>
#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <thread>

#include "core/field_table.h"
#include "prefs/settings_file.h"
#include "runner/encoder_probe.h"
#include "ui/commands_dialog.h"
#include "ui/desktop_settings.h"
#include "ui/gadgets.h"
#include "ui/main_window.h"
#include "ui/presets.h"

namespace kovrel::ui {
namespace {

constexpr const char* recent_key = "recentSettingsFiles";

QAction* add_action(QMenu* menu, const QString& text, const char* object_name) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QLatin1String(object_name));
    return action;
}

QMenu* named_menu(const QString& title, const char* object_name, QWidget* parent = nullptr) {
    auto* menu = new QMenu(title, parent);
    menu->setObjectName(QLatin1String(object_name));
    menu->setAccessibleName(QString(title).remove(QLatin1Char('&')));
    return menu;
}

// Presses a button of the window as the user's click does, whatever page is in front.
void press(QWidget& window, const char* button_name) {
    auto* button = window.findChild<QPushButton*>(QLatin1String(button_name));
    if (button != nullptr && button->isEnabled()) {
        button->click();
    }
}

// Help's about: Kovrel's version, and the installed encoder's as it names itself, learned off the GUI thread.
class AboutDialog final : public QDialog {
  public:
    AboutDialog(const QString& program, QWidget* parent) : QDialog(parent) {
        setObjectName(QStringLiteral("aboutDialog"));
        setWindowTitle(tr("About Kovrel"));
        auto* about = new QLabel(tr("<b>Kovrel %1</b><br>A desktop front end for the mencoder encoder.")
                                     .arg(QStringLiteral(KOVREL_VERSION)));
        about->setObjectName(QStringLiteral("aboutText"));
        auto* encoder = new QLabel(tr("encoder: asking %1 ...").arg(program));
        encoder->setObjectName(QStringLiteral("encoderVersionText"));
        encoder->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        encoder->setAccessibleName(tr("the encoder's version"));
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(about);
        layout->addWidget(encoder);
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        learning_ = std::thread([this, encoder, program] {
            const QString line = encoder_version_line(program);
            QMetaObject::invokeMethod(
                this, [encoder, line] { encoder->setText(QObject::tr("encoder: %1").arg(line)); },
                Qt::QueuedConnection);
        });
    }
    ~AboutDialog() override { learning_.join(); }
    AboutDialog(const AboutDialog&) = delete;
    AboutDialog& operator=(const AboutDialog&) = delete;

  private:
    std::thread learning_;
};

}  // namespace

QStringList recent_settings_files() {
    return desktop_settings().value(QLatin1String(recent_key)).toStringList();
}

QString encoder_version_line(const QString& program) {
    if (program.isEmpty()) {
        return QObject::tr("no encoder program is set");
    }
    QProcess encoder;
    encoder.setProcessChannelMode(QProcess::MergedChannels);
    encoder.setStandardInputFile(QProcess::nullDevice());
    encoder.start(program, {});
    if (!encoder.waitForStarted(runner::probe_time_limit_ms)) {
        return QObject::tr("%1 cannot be run").arg(program);
    }
    if (!encoder.waitForFinished(runner::probe_time_limit_ms)) {
        encoder.kill();
        encoder.waitForFinished();
    }
    QStringList lines = QString::fromLocal8Bit(encoder.readAll()).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines.isEmpty() ? QObject::tr("%1 printed nothing").arg(program) : lines.first().trimmed();
}

WindowMenus::WindowMenus(MainWindow& window, QBoxLayout& root)
    : QObject(&window),
      window_(window),
      bar_(new QMenuBar),
      current_file_(QLatin1String(prefs::default_settings_path)) {
    bar_->setObjectName(QStringLiteral("menuBar"));
    bar_->setAccessibleName(tr("menu bar"));
    for (QMenu* menu : {build_file_menu(), build_job_menu(), build_presets_menu(), build_help_menu()}) {
        menu->setParent(bar_, menu->windowFlags());
        bar_->addMenu(menu);
    }
    root.setMenuBar(bar_);
    connect(&window_, &MainWindow::settings_file_used, this, &WindowMenus::remember);
}

QMenu* WindowMenus::build_file_menu() {
    QMenu* file = named_menu(tr("&File"), "fileMenu");
    QAction* load = add_action(file, tr("&load ..."), "loadAction");
    load->setShortcut(QKeySequence::Open);
    connect(load, &QAction::triggered, this, [this] {
        if (settings_usable()) {
            press(window_, "loadButton");
        }
    });
    recent_menu_ = named_menu(tr("&recent settings files"), "recentMenu", file);
    file->addMenu(recent_menu_);
    connect(recent_menu_, &QMenu::aboutToShow, this, &WindowMenus::fill_recent_menu);
    file->addSeparator();
    QAction* save = add_action(file, tr("&save"), "saveAction");
    save->setShortcut(QKeySequence::Save);
    connect(save, &QAction::triggered, this, [this] { window_.save_to(current_file_.toStdString()); });
    QAction* save_as = add_action(file, tr("save &as ..."), "saveAsAction");
    save_as->setShortcut(QKeySequence::SaveAs);
    connect(save_as, &QAction::triggered, this, [this] {
        if (settings_usable()) {
            press(window_, "saveButton");
        }
    });
    file->addSeparator();
    QAction* quit = add_action(file, tr("&quit"), "quitAction");
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, &window_, &QWidget::close);
    return file;
}

QMenu* WindowMenus::build_job_menu() {
    QMenu* job = named_menu(tr("&Job"), "jobMenu");
    QAction* encode = add_action(job, tr("&encode"), "encodeAction");
    encode->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    connect(encode, &QAction::triggered, this, [this] {
        if (settings_usable()) {
            press(window_, "encodeButton");
        }
    });
    QAction* add_to_queue = add_action(job, tr("add to &queue"), "addToQueueAction");
    connect(add_to_queue, &QAction::triggered, this, [this] {
        if (settings_usable()) {
            press(window_, "addToQueueButton");
        }
    });
    QAction* stop = add_action(job, tr("s&top"), "stopAction");
    connect(stop, &QAction::triggered, this, [this] {
        if (job_shown()) {
            press(window_, "stopButton");
        }
    });
    job->addSeparator();
    QAction* every_core = add_action(job, tr("use every &core"), "useEveryCoreAction");
    every_core->setCheckable(true);
    every_core->setChecked(use_every_core());
    every_core->setToolTip(
        tr("Splits a one- or two-pass job from a video file into chunks that encode side by side "
           "(needs ffmpeg): the same frames, several times faster. A two-pass job is split only into "
           "chunks of 30 s or more, and its size may still miss its bitrate by about a percent."));
    connect(every_core, &QAction::toggled, this, [](bool on) { set_use_every_core(on); });
    QAction* commands = add_action(job, tr("show &commands"), "showCommandsAction");
    connect(commands, &QAction::triggered, this, &WindowMenus::show_commands);
    // Greyed out while the window would not take them; the action checks again when it is triggered by its key.
    connect(job, &QMenu::aboutToShow, this, [this, encode, add_to_queue, stop] {
        encode->setEnabled(settings_usable());
        add_to_queue->setEnabled(settings_usable());
        stop->setEnabled(job_shown());
    });
    return job;
}

QMenu* WindowMenus::build_presets_menu() {
    presets_menu_ = named_menu(tr("&Presets"), "presetsMenu");
    // Not the menu's own: the menu's list is made anew each time it opens, this action stays.
    save_preset_ = new QAction(tr("save as &preset ..."), this);
    save_preset_->setObjectName(QStringLiteral("saveAsPresetAction"));
    connect(save_preset_, &QAction::triggered, this, &WindowMenus::save_as_preset);
    presets_menu_->addAction(save_preset_);
    // Listed when it opens: a preset saved meanwhile shows, and start-up reads no folder for it.
    connect(presets_menu_, &QMenu::aboutToShow, this, &WindowMenus::fill_presets_menu);
    return presets_menu_;
}

QMenu* WindowMenus::build_help_menu() {
    QMenu* help = named_menu(tr("&Help"), "helpMenu");
    QAction* about = add_action(help, tr("&about Kovrel"), "aboutAction");
    connect(about, &QAction::triggered, this, &WindowMenus::show_about);
    return help;
}

bool WindowMenus::settings_usable() const {
    const QWidget* pages = window_.refs().main_register;
    return pages->isVisibleTo(&window_) && pages->isEnabled();
}

bool WindowMenus::job_shown() const {
    return window_.refs().busy_page->isVisibleTo(&window_);
}

void WindowMenus::fill_recent_menu() {
    recent_menu_->clear();
    const QStringList files = recent_settings_files();
    for (const QString& path : files) {
        QAction* entry = recent_menu_->addAction(QFileInfo(path).fileName());
        entry->setToolTip(path);
        entry->setData(path);
        connect(entry, &QAction::triggered, this, [this, path] {
            if (settings_usable()) {
                window_.load_from(path.toStdString());
            }
        });
    }
    if (files.isEmpty()) {
        recent_menu_->addAction(tr("none yet"))->setEnabled(false);
    }
}

void WindowMenus::fill_presets_menu() {
    presets_menu_->clear();
    const auto add_presets = [this](const QList<Preset>& presets) {
        for (const Preset& preset : presets) {
            QAction* entry = presets_menu_->addAction(preset.name);
            entry->setData(preset.path);
            connect(entry, &QAction::triggered, this, [this, path = preset.path.toStdString()] {
                if (!settings_usable()) {
                    return;
                }
                window_.run_file_step(
                    [this, &path](core::MessageSink& messages) { return load_preset(window_, path, messages); },
                    "load ok\n", "load went wrong\n");
            });
        }
    };
    add_presets(presets_in(shipped_presets_folder()));
    const QList<Preset> own = presets_in(user_presets_folder());
    if (!own.isEmpty()) {
        presets_menu_->addSection(tr("your presets"));
        add_presets(own);
    }
    presets_menu_->addSeparator();
    presets_menu_->addAction(save_preset_);
}

void WindowMenus::remember(const QString& path) {
    current_file_ = path;
    if (path == QLatin1String(prefs::default_settings_path)) {
        return;  // the default settings file is no one's recent file: start-up loads it
    }
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList files = recent_settings_files();
    files.removeAll(absolute);
    files.prepend(absolute);
    while (files.size() > recent_settings_files_kept) {
        files.removeLast();
    }
    desktop_settings().setValue(QLatin1String(recent_key), files);
}

void WindowMenus::save_as_preset() {
    const QString name = ask_preset_name(&window_);
    if (name.isEmpty()) {
        return;
    }
    const std::optional<QString> path = user_preset_path(name);
    if (path && QFileInfo::exists(*path) && !ask_to_replace_preset(&window_, name)) {
        return;
    }
    window_.run_file_step(
        [this, &path, &name](core::MessageSink& messages) {
            if (!path) {
                messages.write("a preset's name cannot be " + name.toStdString() + "\n");
                return false;
            }
            return prefs::save_settings_file(window_, path->toStdString(), messages);
        },
        "saved ok\n", "save went wrong\n");
}

void WindowMenus::show_commands() {
    auto* dialog = new CommandsDialog(window_.current_settings(), &window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowFlag(Qt::Dialog);
    dialog->show();
}

void WindowMenus::show_about() {
    auto* dialog = new AboutDialog(to_qstring(window_.text(core::field("mencoder_exe"))), &window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

}  // namespace kovrel::ui
