// The window's menu bar: File (Open video …, load ..., save, save as ..., recent settings files, quit), Job (encode,
// add to queue, stop, show commands), Presets (Kovrel's own and the user's, and "save as preset ..."), Help (about).
// The menus list the window's actions, which its buttons trigger too; what a menu lists is read when it opens, never
// before the first paint.
#pragma once

#include <QObject>
#include <QString>

#include "core/field_access.h"

class QBoxLayout;
class QMenu;
class QMenuBar;
class QWidget;

namespace kovrel::ui {

class SettingsFileSteps;
class WindowActions;
struct WindowRefs;

class WindowMenus final : public QObject {
    Q_OBJECT
  public:
    // Puts the menu bar at the top of `root`, the layout of `window`, whose tree `refs` holds.
    WindowMenus(QWidget& window, QBoxLayout& root, const WindowRefs& refs, const WindowActions& actions,
                SettingsFileSteps& steps, core::FieldAccess& fields);

    QMenuBar* menu_bar() const { return bar_; }

  private:
    QMenu* build_file_menu();
    QMenu* build_job_menu();
    QMenu* build_presets_menu();
    QMenu* build_help_menu();
    void fill_recent_menu();
    void fill_presets_menu();
    void remember(const QString& path);
    void show_about();

    QWidget& window_;
    const WindowRefs& refs_;
    const WindowActions& actions_;
    SettingsFileSteps& steps_;
    core::FieldAccess& fields_;
    QMenuBar* bar_ = nullptr;
    QMenu* recent_menu_ = nullptr;
    QMenu* presets_menu_ = nullptr;
};

}  // namespace kovrel::ui
