// The main window (mainwinclass): five settings pages, the queue's page and the busy page, laid out and kept in place
// here; its rules, its commands and its part in a job are the parts it is made of. It holds the settings in its
// gadgets and offers them through FieldAccess.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/encoder_forms.h"
#include "core/field_access.h"
#include "core/message_sink.h"
#include "core/settings.h"
#include "runner/job_run.h"
#include "ui/gadget_fields.h"
#include "ui/job_queue.h"
#include "ui/window_refs.h"

class QVBoxLayout;

namespace kovrel::ui {

// The window's title: "Kovrel", then the name of the settings file or preset last loaded or saved ("Kovrel — H.264
// for phones"), then " *" once the settings differ from it.
QString window_title_for(const QString& settings_name, bool changed);

struct ConsoleNeighbour;

class EncoderCheck;
class FileHooks;
class QueueRunner;
class SettingsFileSteps;
class WindowActions;
class WindowJob;

class MainWindow final : public QWidget, public core::FieldAccess {
    Q_OBJECT
  public:
    // The creation method. Without a context: "learn mui!\n" and no window. A window the platform refuses:
    // "mainwinobj not ok\n" and no window. Otherwise the window after its set-up, which loads the default
    // settings file. `context` must hold the reply port, RunMessage and encoder process.
    static std::unique_ptr<MainWindow> create(AppContext* context, core::MessageSink& out);
    ~MainWindow() override;

    // MUIM_Mainwin_Update: the rules that keep the window in step with its four choices, each connected
    // straight to its choice's signal: the shown state for the choices with this one at `value`. A value outside
    // the choice's entries changes nothing.
    void rule_source_type(int32_t value);
    void rule_video_codec(int32_t value);
    void rule_audio_codec(int32_t value);
    void rule_mp3_type(int32_t value);

    // The main loop's completion rule, with the RunMessage taken from the reply port.
    void pass_completed(const runner::RunMessage& message);
    // Shut-down during a pass: stops the encoder's process group, waits for its RunMessage and removes the
    // temporary file as the end of a job does. Does nothing while idle.
    void stop_job_for_exit();
    // Shut-down's first step: keeps the window's place and size under "GRAB" and closes it.
    void close_window();

    const WindowRefs& refs() const { return refs_; }
    // The forms of the encoder program the settings name, once its check has found it runs.
    std::optional<core::EncoderForms> encoder_forms() const { return forms_; }

    // FieldAccess on the gadgets (GadgetFields).
    std::string text(const core::FieldInfo& f) const override { return fields_.text(f); }
    int32_t number(const core::FieldInfo& f) const override { return fields_.number(f); }
    void set_text(const core::FieldInfo& f, std::string_view text) override { fields_.set_text(f, text); }
    void set_number(const core::FieldInfo& f, int32_t value) override { fields_.set_number(f, value); }

    // The settings the pages hold.
    core::EncodeSettings current_settings() const { return fields_.current_settings(); }
    // The busy page in place of the settings pages, and back.
    void show_busy_page();
    void show_settings_pages();

    // The stop button: stops the running pass's encoder group; the job then ends as stopped.
    void stop_job();

    // Writes the settings to, or loads them from, the settings file at `path`, as the buttons do.
    void save_to(const std::string& path);
    void load_from(const std::string& path);
    // Runs a save or a load and prints the line for its result. A failure is told in the bar as printed; a success
    // lets a problem shown there go. True when it worked.
    bool run_file_step(const std::function<bool(core::MessageSink&)>& step, std::string_view worked_line,
                       std::string_view failed_line);

    // The queue: "add to queue" keeps a copy of the current settings as a waiting job; running it encodes each
    // waiting job's own settings as "encode" does, one job after another, while the pages keep the user's.
    void add_to_queue();
    void run_queue();
    const JobQueue& queue() const;
    bool queue_running() const;

    // Where the console goes when it opens: beside this window, clear of the busy page's bars and stop button and
    // of all above them.
    // Nothing while the window is not shown.
    std::optional<ConsoleNeighbour> console_neighbour() const;

  signals:
    // The close button was pressed (and, during a job, the user chose to stop it): the main loop ends.
    void close_requested();
    // A job ended, or was refused: its outcome line, as printed.
    void outcome_reported(const QString& line);
    // A run of the queue has ended: its outcome line.
    void queue_ended(const QString& line);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    MainWindow(AppContext& context, core::MessageSink& out);

    void build_tree();
    // The bar that says when the encoder program cannot be found or run, above everything else.
    void add_encoder_check(QVBoxLayout* root);
    void set_up();
    // The rules: the shown state follows each choice and check mark.
    void install_rules();
    void follow_choice(std::string_view name, int32_t value);
    void follow_check_marks();
    void restore_place();
    bool ask_to_stop_running_job();
    // The title names the settings just loaded or saved, and marks them once they change.
    void track_title();
    void name_settings(const QString& name, bool preset);
    void update_title();

    WindowRefs refs_;
    core::MessageSink& out_;
    GadgetFields fields_;
    EncoderCheck* encoder_check_ = nullptr;
    std::optional<core::EncoderForms> forms_;
    // What the title names, and the settings it was given with.
    QString settings_name_;
    bool preset_named_ = false;
    core::EncodeSettings named_settings_;
    // The window's parts, each on the ones before it; they go in the reverse order, before the widgets.
    std::unique_ptr<WindowJob> job_;
    std::unique_ptr<QueueRunner> queue_;
    std::unique_ptr<SettingsFileSteps> steps_;
    std::unique_ptr<WindowActions> actions_;
    std::unique_ptr<FileHooks> file_hooks_;
};

}  // namespace kovrel::ui
