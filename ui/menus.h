// The window's menu bar: File (load ..., save, save as ..., recent settings files, quit), Job (encode, add to queue,
// stop, show commands), Presets (Kovrel's own and the user's, and "save as preset ..."), Help (about). An action does
// what its button does, through the same code; what a menu lists is read when it opens, never before the first paint.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QAction;
class QBoxLayout;
class QMenu;
class QMenuBar;

namespace kovrel::ui {

class MainWindow;

// The settings files last loaded or saved through the window, newest first, kept with QSettings.
QStringList recent_settings_files();
inline constexpr int recent_settings_files_kept = 8;

// The first line the encoder program prints when run without arguments, which names its version; or a line that
// says it cannot be run. Runs the program: call it off the GUI thread.
QString encoder_version_line(const QString& program);

class WindowMenus final : public QObject {
    Q_OBJECT
  public:
    // Puts the menu bar at the top of `root`, the window's layout.
    WindowMenus(MainWindow& window, QBoxLayout& root);

    QMenuBar* menu_bar() const { return bar_; }

  private:
    QMenu* build_file_menu();
    QMenu* build_job_menu();
    QMenu* build_presets_menu();
    QMenu* build_help_menu();
    // The settings pages are shown and take input: no job runs, and none is on its way. Only then do the actions
    // of the buttons on those pages work, so that nothing changes the settings a running job reads.
    bool settings_usable() const;
    // The busy page is shown: a job runs.
    bool job_shown() const;
    void fill_recent_menu();
    void fill_presets_menu();
    void remember(const QString& path);
    void save_as_preset();
    void show_commands();
    void show_about();

    MainWindow& window_;
    QMenuBar* bar_ = nullptr;
    QMenu* recent_menu_ = nullptr;
    QMenu* presets_menu_ = nullptr;
    QAction* save_preset_ = nullptr;
    QString current_file_;  // what "save" writes: the settings file last loaded or saved
};

}  // namespace kovrel::ui
