/*
 * Builds the window's actions, gives some of them shortcuts, and connects each to the work it
 * starts; the buttons then only trigger actions, so a click, a key and a menu entry run the same
 * code. Work on the pages goes through the job, the queue, the requesters or the settings file
 * steps, mostly after a check of which page is shown. Picking a source and saving a preset take
 * several steps and have methods of their own. Settings are read when an action fires, not when it
 * is connected.
 */
#include "ui/window_actions.h"

#include <QAction>
#include <QFileInfo>
#include <QKeySequence>
#include <QPushButton>
#include <QWidget>
#include <optional>

#include "prefs/settings_file.h"
#include "ui/commands_dialog.h"
#include "ui/gadget_fields.h"
#include "ui/gadgets.h"
#include "ui/job_progress.h"
#include "ui/presets.h"
#include "ui/queue_runner.h"
#include "ui/settings_file_steps.h"
#include "ui/window_job.h"
#include "ui/window_refs.h"

namespace kovrel::ui {
namespace {

// The window is the parent and so deletes the action; WindowActions keeps plain pointers and must
// not delete them.
QAction* named_action(QWidget& window, const QString& text, const char* object_name) {
    auto* action = new QAction(text, &window);
    action->setObjectName(QLatin1String(object_name));
    return action;
}

}  // namespace

WindowActions::WindowActions(QWidget& window, const WindowRefs& refs, GadgetFields& fields, WindowJob& job,
                             QueueRunner& queue, SettingsFileSteps& steps)
    : encode(named_action(window, tr("&encode"), "encodeAction")),
      add_to_queue(named_action(window, tr("add to &queue"), "addToQueueAction")),
      stop(named_action(window, tr("s&top"), "stopAction")),
      open_video(named_action(window, tr("&Open video …"), "openVideoAction")),
      load(named_action(window, tr("&load ..."), "loadAction")),
      save(named_action(window, tr("&save"), "saveAction")),
      save_as(named_action(window, tr("save &as ..."), "saveAsAction")),
      save_as_preset(named_action(window, tr("save as &preset ..."), "saveAsPresetAction")),
      show_commands(named_action(window, tr("show &commands"), "showCommandsAction")),
      window_(window),
      fields_(fields),
      steps_(steps) {
    // Qt tells the main Return key from the keypad's Enter, so both are listed to make either one
    // start the job.
    encode->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    // Ctrl+O opens what Kovrel works on, a video; a settings file is loaded less often.
    open_video->setShortcut(QKeySequence::Open);
    load->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    save->setShortcut(QKeySequence::Save);
    save_as->setShortcut(QKeySequence::SaveAs);

    // What the actions do. Their keys work whatever page is in front, so each checks that the window takes it.
    const WindowRefs* pages = &refs;
    // These lambdas keep the address of refs and references to fields, job and queue, so all of
    // them must outlive this object. With `this` as the context, the connections end when it is
    // destroyed.
    connect(encode, &QAction::triggered, this, [pages, &fields, &job] {
        if (settings_usable(*pages)) {
            job.start_job(fields.current_settings(), {});
        }
    });
    connect(add_to_queue, &QAction::triggered, this, [pages, &queue] {
        if (settings_usable(*pages)) {
            queue.add_to_queue();
        }
    });
    connect(stop, &QAction::triggered, this, [pages, &job] {
        if (job_shown(*pages)) {
            job.stop_job();
        }
    });
    connect(open_video, &QAction::triggered, this, [this, pages] {
        if (settings_usable(*pages)) {
            pick_source(*pages);
        }
    });
    connect(load, &QAction::triggered, this, [pages] {
        if (settings_usable(*pages)) {
            pages->load_requester->pick();
        }
    });
    // The file is looked up at each trigger, so a load or "save as" in between changes where this
    // writes.
    connect(save, &QAction::triggered, this, [this] { steps_.save_to(steps_.current_file()); });
    connect(save_as, &QAction::triggered, this, [pages] {
        if (settings_usable(*pages)) {
            pages->save_requester->pick();
        }
    });
    connect(save_as_preset, &QAction::triggered, this, &WindowActions::save_preset);
    // The dialog gets the settings as they are at this moment. show() returns at once, so the
    // dialog lives on the heap and deletes itself when closed; the window flag is set before
    // show() because changing flags hides a widget already shown.
    connect(show_commands, &QAction::triggered, this, [this] {
        auto* dialog = new CommandsDialog(fields_.current_settings(), &window_);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowFlag(Qt::Dialog);
        dialog->show();
    });

    // The buttons are their actions'.
    connect(refs.encode_button, &QPushButton::clicked, encode, &QAction::trigger);
    // Going through trigger keeps the action's own checks in force for the button, and a disabled
    // action ignores the click.
    connect(refs.add_to_queue_button, &QPushButton::clicked, add_to_queue, &QAction::trigger);
    connect(refs.job_progress, &JobProgress::stop_requested, stop, &QAction::trigger);
    connect(refs.load_button, &QPushButton::clicked, load, &QAction::trigger);
    connect(refs.save_button, &QPushButton::clicked, save_as, &QAction::trigger);
    // No menu lists this one.
    connect(refs.saveasdef_button, &QPushButton::clicked, this,
            [this] { steps_.save_to(prefs::default_settings_path); });
}

void WindowActions::pick_source(const WindowRefs& refs) {
    const core::FieldInfo& srcfile = core::field("srcfile");
    const QString chosen =
        request_path(&window_, QString(), RequesterMode::open_file, FileKind::video, to_qstring(fields_.text(srcfile)));
    // A cancelled requester gives an empty path; returning here leaves both the source and its
    // type as they were.
    if (chosen.isEmpty()) {
        return;
    }
    // A video file (the first kind of source) is the source now, whatever kind was chosen before: its requester
    // shows the file picked.
    fields_.set_number(core::field("source_type"), 0);
    refs.srcfile_requester->take(chosen);
}

// Asks for the name, then about replacing, and writes last, so backing out of either question
// leaves the disk untouched.
void WindowActions::save_preset() {
    const QString name = ask_preset_name(&window_);
    if (name.isEmpty()) {
        return;
    }
    const std::optional<QString> path = user_preset_path(name);
    // The order of the tests matters: path is read only once it is known to hold a value, and the
    // question comes only for a file that exists. A name that gives no path skips the question and
    // goes on to the step below, which reports it.
    if (path && QFileInfo::exists(*path) && !ask_to_replace_preset(&window_, name)) {
        return;
    }
    // The lambda holds path and name by reference, so it must run before save_preset returns and
    // must not be stored for later.
    steps_.run_file_step(
        [this, &path, &name](core::MessageSink& messages) {
            // An unusable name fails inside the step, so its message reaches the same sink as a
            // failed write and false marks the step as failed.
            if (!path) {
                messages.write("a preset's name cannot be " + name.toStdString() + "\n");
                return false;
            }
            return prefs::save_settings_file(fields_, path->toStdString(), messages);
        },
        saved_ok_line, save_failed_line);
}

}  // namespace kovrel::ui
