// The window's commands, one QAction each, which its buttons and its menus share: a button triggers its action,
// and a menu lists the same action. An action that reads the pages for a job or changes them does nothing unless
// the settings pages are shown and take input (settings_usable), stop nothing unless a job is shown (job_shown).
#pragma once

#include <QObject>

class QAction;
class QWidget;

namespace kovrel::ui {

class GadgetFields;
class QueueRunner;
class SettingsFileSteps;
class WindowJob;
struct WindowRefs;

class WindowActions final : public QObject {
    Q_OBJECT
  public:
    // The actions are the window's children, found by their object names; the buttons of `refs` trigger them.
    WindowActions(QWidget& window, const WindowRefs& refs, GadgetFields& fields, WindowJob& job, QueueRunner& queue,
                  SettingsFileSteps& steps);

    QAction* const encode;          // the encode button; Ctrl+Return
    QAction* const add_to_queue;    // the add to queue button
    QAction* const stop;            // the stop button on the busy page, and Escape there
    QAction* const open_video;      // "Open video …": picks the source as its requester's button does; Ctrl+O
    QAction* const load;            // the load button: "load ..."; Ctrl+Shift+O
    QAction* const save;            // the settings file last loaded or saved
    QAction* const save_as;         // the save button: "save as ..."
    QAction* const save_as_preset;  // "save as preset ..."
    QAction* const show_commands;   // the job's command lines, as "encode" would run them now

  private:
    void save_preset();
    void pick_source(const WindowRefs& refs);

    QWidget& window_;
    GadgetFields& fields_;
    SettingsFileSteps& steps_;
};

}  // namespace kovrel::ui
