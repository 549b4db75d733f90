/*
 * Builds the four menus once, in the constructor, and hangs them in a bar that the window's layout
 * places. Many entries are the shared actions of WindowActions, so a menu entry and its button run
 * the same code; the rest, such as quit and the listed files, belong to the menus themselves. The
 * recent and presets lists are made anew at each aboutToShow. A file that SettingsFileSteps
 * reports as used passes through remember and so turns up the next time the recent list opens.
 */
#include "ui/menus.h"

#include <QAction>
#include <QBoxLayout>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <string>

#include "core/field_table.h"
#include "prefs/settings_file.h"
#include "ui/about_dialog.h"
#include "ui/desktop_settings.h"
#include "ui/gadgets.h"
#include "ui/presets.h"
#include "ui/settings_file_steps.h"
#include "ui/window_actions.h"
#include "ui/window_refs.h"

namespace kovrel::ui {
namespace {

// The menu is the new action's parent, so the caller gets a pointer to use but not to delete.
QAction* add_action(QMenu* menu, const QString& text, const char* object_name) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QLatin1String(object_name));
    return action;
}

// The "&" marks the shortcut letter on screen and is taken out for screen readers: "&File" gets
// the accessible name "File". Without a parent the menu belongs to no one until the caller gives
// it one.
QMenu* named_menu(const QString& title, const char* object_name, QWidget* parent = nullptr) {
    auto* menu = new QMenu(title, parent);
    menu->setObjectName(QLatin1String(object_name));
    menu->setAccessibleName(QString(title).remove(QLatin1Char('&')));
    return menu;
}

}  // namespace

WindowMenus::WindowMenus(QWidget& window, QBoxLayout& root, const WindowRefs& refs, const WindowActions& actions,
                         SettingsFileSteps& steps, core::FieldAccess& fields)
    : QObject(&window),
      window_(window),
      refs_(refs),
      actions_(actions),
      steps_(steps),
      fields_(fields),
      bar_(new QMenuBar) {
    bar_->setObjectName(QStringLiteral("menuBar"));
    bar_->setAccessibleName(tr("menu bar"));
    // The order of this list is the order of the calls and of the menus in the bar, from left to
    // right.
    for (QMenu* menu : {build_file_menu(), build_job_menu(), build_presets_menu(), build_help_menu()}) {
        // QMenuBar::addMenu takes no ownership, so the bar is made the parent here. The flags are
        // passed along because setParent without them clears the popup flag, and the menu would
        // then be drawn inside the bar instead of opening as a window of its own.
        menu->setParent(bar_, menu->windowFlags());
        bar_->addMenu(menu);
    }
    // The layout places the bar above its other contents and gives it to the layout's widget,
    // which is why it could be made without a parent.
    root.setMenuBar(bar_);
    connect(&steps_, &SettingsFileSteps::settings_file_used, this, &WindowMenus::remember);
}

QMenu* WindowMenus::build_file_menu() {
    QMenu* file = named_menu(tr("&File"), "fileMenu");
    file->addAction(actions_.open_video);
    file->addSeparator();
    file->addAction(actions_.load);
    recent_menu_ = named_menu(tr("&recent settings files"), "recentMenu", file);
    file->addMenu(recent_menu_);
    connect(recent_menu_, &QMenu::aboutToShow, this, &WindowMenus::fill_recent_menu);
    file->addSeparator();
    file->addAction(actions_.save);
    file->addAction(actions_.save_as);
    file->addSeparator();
    QAction* quit = add_action(file, tr("&quit"), "quitAction");
    quit->setShortcut(QKeySequence::Quit);
    // Goes through the window's closeEvent, as its close button does, so whatever is asked or
    // refused there holds for quit too.
    connect(quit, &QAction::triggered, &window_, &QWidget::close);
    return file;
}

QMenu* WindowMenus::build_job_menu() {
    QMenu* job = named_menu(tr("&Job"), "jobMenu");
    job->addAction(actions_.encode);
    job->addAction(actions_.add_to_queue);
    job->addAction(actions_.stop);
    job->addSeparator();
    QAction* every_core = add_action(job, tr("use every &core"), "useEveryCoreAction");
    every_core->setCheckable(true);
    // Set before the connection below is made, so showing the stored choice does not write it
    // back.
    every_core->setChecked(split_jobs());
    every_core->setToolTip(
        tr("Splits a one- or two-pass job from a video file into chunks that encode side by side "
           "(needs ffmpeg): the same frames, several times faster. A two-pass job is split only into "
           "chunks of 30 s or more, and its size may still miss its bitrate by about a percent; a "
           "two-pass H.264 job runs whole."));
    connect(every_core, &QAction::toggled, this, [](bool on) { set_split_jobs(on); });
    job->addAction(actions_.show_commands);
    // Greyed out while the window would not take them. Only while the menu shows: the buttons trigger the same
    // actions, and their keys work on, each action checking again when it is triggered.
    connect(job, &QMenu::aboutToShow, this, [this] {
        actions_.encode->setEnabled(settings_usable(refs_));
        actions_.add_to_queue->setEnabled(settings_usable(refs_));
        actions_.stop->setEnabled(job_shown(refs_));
    });
    // Enabled again without asking the state: a disabled QAction ignores its shortcut as well, so
    // one left grey would have a dead key while the menu is closed.
    connect(job, &QMenu::aboutToHide, this, [this] {
        for (QAction* action : {actions_.encode, actions_.add_to_queue, actions_.stop}) {
            action->setEnabled(true);
        }
    });
    return job;
}

QMenu* WindowMenus::build_presets_menu() {
    presets_menu_ = named_menu(tr("&Presets"), "presetsMenu");
    // Gives the menu an entry before its first opening; fill_presets_menu then clears it and adds
    // the same action at the end.
    presets_menu_->addAction(actions_.save_as_preset);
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

void WindowMenus::fill_recent_menu() {
    // Deletes the entries of the last opening, which the menu owns, and their connections with
    // them.
    recent_menu_->clear();
    const QStringList files = recent_settings_files();
    for (const QString& path : files) {
        // Only the file name is listed, so a/phone and b/phone read alike; the connection below
        // keeps its own copy of the whole path and loads the right one.
        QAction* entry = recent_menu_->addAction(QFileInfo(path).fileName());
        entry->setToolTip(path);
        entry->setData(path);
        connect(entry, &QAction::triggered, this, [this, path] {
            // Asked at the click, since the answer may have changed after the list was made.
            if (settings_usable(refs_)) {
                steps_.load_from(path.toStdString());
            }
        });
    }
    if (files.isEmpty()) {
        recent_menu_->addAction(tr("none yet"))->setEnabled(false);
    }
}

void WindowMenus::fill_presets_menu() {
    // The action "save as preset ..." is the window's, not the menu's: it stays as the list is made anew.
    presets_menu_->clear();
    // Serves both lists. The inner function copies the preset, because the list it comes from is
    // gone by the time the entry is clicked.
    const auto add_presets = [this](const QList<Preset>& presets) {
        for (const Preset& preset : presets) {
            QAction* entry = presets_menu_->addAction(preset.name);
            entry->setData(preset.path);
            connect(entry, &QAction::triggered, this, [this, preset] {
                if (settings_usable(refs_)) {
                    steps_.load_preset_file(preset.name, preset.path.toStdString());
                }
            });
        }
    };
    add_presets(presets_in(shipped_presets_folder()));
    const QList<Preset> own = presets_in(user_presets_folder());
    // With three shipped presets and none of the user's, the menu reads three entries, a separator
    // and the save action; the heading appears only when there is something under it.
    if (!own.isEmpty()) {
        presets_menu_->addSection(tr("your presets"));
        add_presets(own);
    }
    presets_menu_->addSeparator();
    presets_menu_->addAction(actions_.save_as_preset);
}

void WindowMenus::remember(const QString& path) {
    if (path == QLatin1String(prefs::default_settings_path)) {
        return;  // the default settings file is no one's recent file: start-up loads it
    }
    add_recent_settings_file(path);
}

void WindowMenus::show_about() {
    // The encoder's path is read from the gadget at the click, so the dialog gets what the page
    // holds now, saved or not.
    auto* dialog = new AboutDialog(to_qstring(fields_.text(core::field("mencoder_exe"))), &window_);
    // show returns at once, so the dialog must outlive this call; it deletes itself when closed,
    // or goes with the window if still open.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

}  // namespace kovrel::ui
